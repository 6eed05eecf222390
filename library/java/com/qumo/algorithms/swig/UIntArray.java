package com.qumo.algorithms.swig;

/** A native array of unsigned 32-bit integers, read as 0 to 4294967295; a value stores its low 32 bits; indices are checked against its count. */
public class UIntArray implements AutoCloseable {
  private long handle;
  private final boolean owned;

  UIntArray(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(UIntArray object) {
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
      algoJNI.delete_UIntArray(freed);
    }
  }

  /** `count` elements, all zero. */
  public UIntArray(int count) {
    this(algoJNI.new_UIntArray(count), true);
  }

  public long getitem(int index) {
    return algoJNI.UIntArray_getitem(handle, this, index);
  }

  public void setitem(int index, long value) {
    algoJNI.UIntArray_setitem(handle, this, index, value);
  }

  /** The handle of a pointer to the elements. */
  public long cast() {
    return algoJNI.UIntArray_cast(handle, this);
  }

  /** A view of the elements a pointer handle from {@link #cast} points at. */
  public static UIntArray frompointer(long pointer) {
    return new UIntArray(algoJNI.UIntArray_frompointer(pointer), false);
  }
}
