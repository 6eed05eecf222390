package com.qumo.algorithms.swig;

/** Everything an analyser has to tell its caller; setters copy, getters return views. */
public class Feedback extends NativeObject {
  Feedback(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_Feedback(handle);
  }

  public Feedback() {
    this(algoJNI.new_Feedback(), true);
  }

  public void setMetrics(MetricVector value) {
    algoJNI.Feedback_Metrics_set(handle(), this, MetricVector.handleOf(value), value);
  }

  public MetricVector getMetrics() {
    return new MetricVector(algoJNI.Feedback_Metrics_get(handle(), this), false);
  }

  public void setWarnings(UserInfoVector value) {
    algoJNI.Feedback_Warnings_set(handle(), this, UserInfoVector.handleOf(value));
  }

  /** A handle of the warnings (a view) that can only be passed back to a feedback: Java cannot read them. */
  public UserInfoVector getWarnings() {
    return new UserInfoVector(algoJNI.Feedback_Warnings_get(handle(), this));
  }

  public void setErrors(UserInfoVector value) {
    algoJNI.Feedback_Errors_set(handle(), this, UserInfoVector.handleOf(value));
  }

  /** A handle of the errors (a view) that can only be passed back to a feedback: Java cannot read them. */
  public UserInfoVector getErrors() {
    return new UserInfoVector(algoJNI.Feedback_Errors_get(handle(), this));
  }

  public void setStatus(UserInfo value) {
    algoJNI.Feedback_Status_set(handle(), this, UserInfo.handleOf(value), value);
  }

  public UserInfo getStatus() {
    return new UserInfo(algoJNI.Feedback_Status_get(handle(), this), false);
  }
}
