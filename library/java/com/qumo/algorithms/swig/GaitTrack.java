package com.qumo.algorithms.swig;

/** The streaming gait analyser: one thread may feed samples while another polls feedback. */
public class GaitTrack extends NativeObject {
  GaitTrack(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_GaitTrack(handle);
  }

  public GaitTrack() {
    this(algoJNI.new_GaitTrack(), true);
  }

  public int InitializeState(double sampleRate, int leftFootId, int rightFootId, int leftArmId, int rightArmId,
      int sternumId) {
    return algoJNI.GaitTrack_InitializeState(handle(), this, sampleRate, leftFootId, rightFootId, leftArmId, rightArmId,
        sternumId);
  }

  public int SaveStepTemplate(String fileName, String group) {
    return algoJNI.GaitTrack_SaveStepTemplate__SWIG_0(handle(), this, fileName, group);
  }

  public int SaveStepTemplate(String fileName) {
    return algoJNI.GaitTrack_SaveStepTemplate__SWIG_1(handle(), this, fileName);
  }

  public int LoadStepTemplate(String fileName) {
    return algoJNI.GaitTrack_LoadStepTemplate(handle(), this, fileName);
  }

  public int ProcessSample(SampleVector samples) {
    return algoJNI.GaitTrack_ProcessSample(handle(), this, SampleVector.handleOf(samples), samples);
  }

  public int SetDetailsFile(String path) {
    return algoJNI.GaitTrack_SetDetailsFile(handle(), this, path);
  }

  /** The feedback since the last call, owned by the caller. */
  public Feedback GetFeedback() {
    return new Feedback(algoJNI.GaitTrack_GetFeedback(handle(), this), true);
  }
}
