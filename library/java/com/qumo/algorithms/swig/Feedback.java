package com.qumo.algorithms.swig;

/** Everything an analyser has to tell its caller; setters copy, getters return views. */
public class Feedback implements AutoCloseable {
  private long handle;
  private final boolean owned;

  Feedback(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(Feedback object) {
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
      algoJNI.delete_Feedback(freed);
    }
  }

  public Feedback() {
    this(algoJNI.new_Feedback(), true);
  }

  public void setMetrics(MetricVector value) {
    algoJNI.Feedback_Metrics_set(handle, this, MetricVector.handleOf(value), value);
  }

  public MetricVector getMetrics() {
    return new MetricVector(algoJNI.Feedback_Metrics_get(handle, this), false);
  }

  public void setWarnings(UserInfoVector value) {
    algoJNI.Feedback_Warnings_set(handle, this, UserInfoVector.handleOf(value));
  }

  public UserInfoVector getWarnings() {
    return new UserInfoVector(algoJNI.Feedback_Warnings_get(handle, this));
  }

  public void setErrors(UserInfoVector value) {
    algoJNI.Feedback_Errors_set(handle, this, UserInfoVector.handleOf(value));
  }

  public UserInfoVector getErrors() {
    return new UserInfoVector(algoJNI.Feedback_Errors_get(handle, this));
  }

  public void setStatus(UserInfo value) {
    algoJNI.Feedback_Status_set(handle, this, UserInfo.handleOf(value), value);
  }

  public UserInfo getStatus() {
    return new UserInfo(algoJNI.Feedback_Status_get(handle, this), false);
  }
}
