package com.qumo.algorithms.swig;

/** One real-time metric and its entries; setters copy, getters of the lists return views. */
public class Metric extends NativeObject {
  Metric(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_Metric(handle);
  }

  public Metric() {
    this(algoJNI.new_Metric(), true);
  }

  public void setId(int value) {
    algoJNI.Metric_id_set(handle(), this, value);
  }

  public int getId() {
    return algoJNI.Metric_id_get(handle(), this);
  }

  public void setName(String value) {
    algoJNI.Metric_name_set(handle(), this, value);
  }

  public String getName() {
    return algoJNI.Metric_name_get(handle(), this);
  }

  public void setUnits(String value) {
    algoJNI.Metric_units_set(handle(), this, value);
  }

  public String getUnits() {
    return algoJNI.Metric_units_get(handle(), this);
  }

  public void setTimes(DoubleVector value) {
    algoJNI.Metric_times_set(handle(), this, DoubleVector.handleOf(value), value);
  }

  public DoubleVector getTimes() {
    return new DoubleVector(algoJNI.Metric_times_get(handle(), this), false);
  }

  public void setValues(DoubleVector value) {
    algoJNI.Metric_values_set(handle(), this, DoubleVector.handleOf(value), value);
  }

  public DoubleVector getValues() {
    return new DoubleVector(algoJNI.Metric_values_get(handle(), this), false);
  }

  public void setValidityFlag(IntVector value) {
    algoJNI.Metric_validityFlag_set(handle(), this, IntVector.handleOf(value), value);
  }

  public IntVector getValidityFlag() {
    return new IntVector(algoJNI.Metric_validityFlag_get(handle(), this), false);
  }
}
