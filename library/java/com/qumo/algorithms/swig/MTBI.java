package com.qumo.algorithms.swig;

/** The streaming head-movement analyser: one thread may feed samples while another polls feedback. */
public class MTBI implements AutoCloseable {
  private long handle;
  private final boolean owned;

  MTBI(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(MTBI object) {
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
      algoJNI.delete_MTBI(freed);
    }
  }

  public MTBI() {
    this(algoJNI.new_MTBI(), true);
  }

  public void InitializeState(double sampleRate, int foreheadId, int sternumId, int lumbarId,
      boolean isHorizontalMovement, boolean doTurnDetection, double swayWindowDuration) {
    algoJNI.MTBI_InitializeState(handle, this, sampleRate, foreheadId, sternumId, lumbarId, isHorizontalMovement,
        doTurnDetection, swayWindowDuration);
  }

  public void ProcessSample(SampleVector samples) {
    algoJNI.MTBI_ProcessSample(handle, this, SampleVector.handleOf(samples), samples);
  }

  public void SetDetailsFile(String path) {
    algoJNI.MTBI_SetDetailsFile(handle, this, path);
  }

  /** The feedback since the last call, owned by the caller. */
  public Feedback GetFeedback() {
    return new Feedback(algoJNI.MTBI_GetFeedback(handle, this), true);
  }
}
