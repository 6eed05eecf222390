package com.qumo.algorithms.swig;

/** One real-time metric and its entries; setters copy, getters of the lists return views. */
public class Metric implements AutoCloseable {
  private long handle;
  private final boolean owned;

  Metric(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(Metric object) {
    return object == null ? 0 : object.handle;
  }

  /** The native handle; 0 once this owner is closed. */
  public long handle() {
    return handle;
  }

  /** True when closing this object frees it; a view belongs to the object it came from. */
  public boolean isOwner() {
    return owned;
  }

  /** Frees an owned object once; closing a view does nothing. */
  @Override
  public void close() {
    if (owned && handle != 0) {
      final long freed = handle;
      handle = 0;
      algoJNI.delete_Metric(freed);
    }
  }

  public Metric() {
    this(algoJNI.new_Metric(), true);
  }

  public void setId(int value) {
    algoJNI.Metric_id_set(handle, this, value);
  }

  public int getId() {
    return algoJNI.Metric_id_get(handle, this);
  }

  public void setName(String value) {
    algoJNI.Metric_name_set(handle, this, value);
  }

  public String getName() {
    return algoJNI.Metric_name_get(handle, this);
  }

  public void setUnits(String value) {
    algoJNI.Metric_units_set(handle, this, value);
  }

  public String getUnits() {
    return algoJNI.Metric_units_get(handle, this);
  }

  public void setTimes(DoubleVector value) {
    algoJNI.Metric_times_set(handle, this, DoubleVector.handleOf(value), value);
  }

  public DoubleVector getTimes() {
    return new DoubleVector(algoJNI.Metric_times_get(handle, this), false);
  }

  public void setValues(DoubleVector value) {
    algoJNI.Metric_values_set(handle, this, DoubleVector.handleOf(value), value);
  }

  public DoubleVector getValues() {
    return new DoubleVector(algoJNI.Metric_values_get(handle, this), false);
  }

  public void setValidityFlag(IntVector value) {
    algoJNI.Metric_validityFlag_set(handle, this, IntVector.handleOf(value), value);
  }

  public IntVector getValidityFlag() {
    return new IntVector(algoJNI.Metric_validityFlag_get(handle, this), false);
  }
}
