package com.qumo.algorithms.swig;

/** The warnings or errors of a feedback (a view); it can only be passed back to a feedback. */
public final class UserInfoVector {
  private final long handle;

  UserInfoVector(long handle) {
    this.handle = handle;
  }

  static long handleOf(UserInfoVector object) {
    return object == null ? 0 : object.handle;
  }

  public long handle() {
    return handle;
  }
}
