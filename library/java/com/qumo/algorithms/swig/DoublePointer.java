package com.qumo.algorithms.swig;

/** A pointer to doubles: an array's elements or a sample's field (a view). */
public final class DoublePointer {
  private final long handle;

  DoublePointer(long handle) {
    this.handle = handle;
  }

  static long handleOf(DoublePointer object) {
    return object == null ? 0 : object.handle;
  }

  public long handle() {
    return handle;
  }
}
