package com.qumo.algorithms.swig;

/** A native array of 32-bit integers; indices are checked against its count. */
public class IntArray implements AutoCloseable {
  private long handle;
  private final boolean owned;

  IntArray(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(IntArray object) {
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
      algoJNI.delete_IntArray(freed);
    }
  }

  /** `count` elements, all zero. */
  public IntArray(int count) {
    this(algoJNI.new_IntArray(count), true);
  }

  public int getitem(int index) {
    return algoJNI.IntArray_getitem(handle, this, index);
  }

  public void setitem(int index, int value) {
    algoJNI.IntArray_setitem(handle, this, index, value);
  }

  /** The handle of a pointer to the elements. */
  public long cast() {
    return algoJNI.IntArray_cast(handle, this);
  }

  /** A view of the elements a pointer handle from {@link #cast} points at. */
  public static IntArray frompointer(long pointer) {
    return new IntArray(algoJNI.IntArray_frompointer(pointer), false);
  }
}
