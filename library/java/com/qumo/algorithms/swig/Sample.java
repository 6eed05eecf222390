package com.qumo.algorithms.swig;

/** One sample of one sensor; the array fields are read and written through pointers. */
public class Sample extends NativeObject {
  Sample(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_Sample(handle);
  }

  public Sample() {
    this(algoJNI.new_Sample(), true);
  }

  public void setMonitorId(int value) {
    algoJNI.Sample_monitorId_set(handle(), this, value);
  }

  public int getMonitorId() {
    return algoJNI.Sample_monitorId_get(handle(), this);
  }

  /** Copies the doubles `value` points at into the field. */
  public void setAccelerometer(DoublePointer value) {
    algoJNI.Sample_accelerometer_set(handle(), this, DoublePointer.handleOf(value));
  }

  public DoublePointer getAccelerometer() {
    return new DoublePointer(algoJNI.Sample_accelerometer_get(handle(), this));
  }

  /** Copies the doubles `value` points at into the field. */
  public void setGyroscope(DoublePointer value) {
    algoJNI.Sample_gyroscope_set(handle(), this, DoublePointer.handleOf(value));
  }

  public DoublePointer getGyroscope() {
    return new DoublePointer(algoJNI.Sample_gyroscope_get(handle(), this));
  }

  /** Copies the doubles `value` points at into the field. */
  public void setMagnetometer(DoublePointer value) {
    algoJNI.Sample_magnetometer_set(handle(), this, DoublePointer.handleOf(value));
  }

  public DoublePointer getMagnetometer() {
    return new DoublePointer(algoJNI.Sample_magnetometer_get(handle(), this));
  }

  /** Copies the doubles `value` points at into the field. */
  public void setOrientation(DoublePointer value) {
    algoJNI.Sample_orientation_set(handle(), this, DoublePointer.handleOf(value));
  }

  public DoublePointer getOrientation() {
    return new DoublePointer(algoJNI.Sample_orientation_get(handle(), this));
  }

  /** Copies the first elements of `values` into the field. */
  public void setAccelerometer(DoubleArray values) {
    algoJNI.Sample_accelerometer_set(handle(), this, DoubleArray.handleOf(values));
  }

  /** Copies the first elements of `values` into the field. */
  public void setGyroscope(DoubleArray values) {
    algoJNI.Sample_gyroscope_set(handle(), this, DoubleArray.handleOf(values));
  }

  /** Copies the first elements of `values` into the field. */
  public void setMagnetometer(DoubleArray values) {
    algoJNI.Sample_magnetometer_set(handle(), this, DoubleArray.handleOf(values));
  }

  /** Copies the first elements of `values` into the field. */
  public void setOrientation(DoubleArray values) {
    algoJNI.Sample_orientation_set(handle(), this, DoubleArray.handleOf(values));
  }
}
