package com.qumo.algorithms.swig;

/** The streaming head-movement analyser: one thread may feed samples while another polls feedback. */
public class MTBI extends NativeObject {
  MTBI(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_MTBI(handle);
  }

  public MTBI() {
    this(algoJNI.new_MTBI(), true);
  }

  /**
   * Starts a session. A negative identifier, a rate or sway window (seconds) that is not finite and positive or too
   * small for the engine, a rate above 1280 Hz or a sway window above 600 s raises IllegalArgumentException, before
   * anything is allocated.
   */
  public void InitializeState(double sampleRate, int foreheadId, int sternumId, int lumbarId,
      boolean isHorizontalMovement, boolean doTurnDetection, double swayWindowDuration) {
    algoJNI.MTBI_InitializeState(handle(), this, sampleRate, foreheadId, sternumId, lumbarId, isHorizontalMovement,
        doTurnDetection, swayWindowDuration);
  }

  public void ProcessSample(SampleVector samples) {
    algoJNI.MTBI_ProcessSample(handle(), this, SampleVector.handleOf(samples), samples);
  }

  public void SetDetailsFile(String path) {
    algoJNI.MTBI_SetDetailsFile(handle(), this, path);
  }

  /** The feedback since the last call, owned by the caller. */
  public Feedback GetFeedback() {
    return new Feedback(algoJNI.MTBI_GetFeedback(handle(), this), true);
  }
}
