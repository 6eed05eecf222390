package com.qumo.algorithms.swig;

/** A native array of bytes read as 0 to 255; a value stores its low 8 bits; indices are checked against its count. */
public class UCharArray implements AutoCloseable {
  private long handle;
  private final boolean owned;

  UCharArray(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(UCharArray object) {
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
      algoJNI.delete_UCharArray(freed);
    }
  }

  /** `count` elements, all zero. */
  public UCharArray(int count) {
    this(algoJNI.new_UCharArray(count), true);
  }

  public short getitem(int index) {
    return algoJNI.UCharArray_getitem(handle, this, index);
  }

  public void setitem(int index, short value) {
    algoJNI.UCharArray_setitem(handle, this, index, value);
  }

  /** The handle of a pointer to the elements. */
  public long cast() {
    return algoJNI.UCharArray_cast(handle, this);
  }

  /** A view of the elements a pointer handle from {@link #cast} points at. */
  public static UCharArray frompointer(long pointer) {
    return new UCharArray(algoJNI.UCharArray_frompointer(pointer), false);
  }
}
