package com.qumo.algorithms.swig;

/** The streaming gait analyser: one thread may feed samples while another polls feedback. */
public class GaitTrack implements AutoCloseable {
  private long handle;
  private final boolean owned;

  GaitTrack(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(GaitTrack object) {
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
      algoJNI.delete_GaitTrack(freed);
    }
  }

  public GaitTrack() {
    this(algoJNI.new_GaitTrack(), true);
  }

  public int InitializeState(double sampleRate, int leftFootId, int rightFootId, int leftArmId, int rightArmId,
      int sternumId) {
    return algoJNI.GaitTrack_InitializeState(handle, this, sampleRate, leftFootId, rightFootId, leftArmId, rightArmId,
        sternumId);
  }

  public int SaveStepTemplate(String fileName, String group) {
    return algoJNI.GaitTrack_SaveStepTemplate__SWIG_0(handle, this, fileName, group);
  }

  public int SaveStepTemplate(String fileName) {
    return algoJNI.GaitTrack_SaveStepTemplate__SWIG_1(handle, this, fileName);
  }

  public int LoadStepTemplate(String fileName) {
    return algoJNI.GaitTrack_LoadStepTemplate(handle, this, fileName);
  }

  public int ProcessSample(SampleVector samples) {
    return algoJNI.GaitTrack_ProcessSample(handle, this, SampleVector.handleOf(samples), samples);
  }

  public int SetDetailsFile(String path) {
    return algoJNI.GaitTrack_SetDetailsFile(handle, this, path);
  }

  /** The feedback since the last call, owned by the caller. */
  public Feedback GetFeedback() {
    return new Feedback(algoJNI.GaitTrack_GetFeedback(handle, this), true);
  }
}
