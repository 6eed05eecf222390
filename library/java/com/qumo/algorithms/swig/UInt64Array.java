package com.qumo.algorithms.swig;

/** A native array of unsigned 64-bit integers; a value stores its low 64 bits; indices are checked against its count. */
public class UInt64Array implements AutoCloseable {
  private long handle;
  private final boolean owned;

  UInt64Array(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(UInt64Array object) {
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
      algoJNI.delete_UInt64Array(freed);
    }
  }

  /** `count` elements, all zero. */
  public UInt64Array(int count) {
    this(algoJNI.new_UInt64Array(count), true);
  }

  public java.math.BigInteger getitem(int index) {
    return algoJNI.UInt64Array_getitem(handle, this, index);
  }

  public void setitem(int index, java.math.BigInteger value) {
    algoJNI.UInt64Array_setitem(handle, this, index, value);
  }

  /** The handle of a pointer to the elements. */
  public long cast() {
    return algoJNI.UInt64Array_cast(handle, this);
  }

  /** A view of the elements a pointer handle from {@link #cast} points at. */
  public static UInt64Array frompointer(long pointer) {
    return new UInt64Array(algoJNI.UInt64Array_frompointer(pointer), false);
  }
}
