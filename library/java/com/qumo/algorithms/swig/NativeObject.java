package com.qumo.algorithms.swig;

/**
 * A library object held by its handle: either owned (closing it frees the
 * object, once) or a view into the object it came from (closing it does
 * nothing; it stops working when its owner is closed or, for a list element,
 * when the list changes its size or capacity).
 */
public abstract class NativeObject implements AutoCloseable {
  private long handle;
  private final boolean owned;

  NativeObject(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(NativeObject object) {
    return object == null ? 0 : object.handle;
  }

  /** The native handle; 0 once this owner is closed. */
  public long handle() {
    return handle;
  }

  /** True when closing this object frees it. */
  public boolean isOwner() {
    return owned;
  }

  /** The class's delete method. */
  abstract void delete(long handle);

  @Override
  public void close() {
    if (owned && handle != 0) {
      final long freed = handle;
      handle = 0;
      delete(freed);
    }
  }
}
