package com.qumo.algorithms.swig;

/** A native array of doubles; indices are checked against its count. */
public class DoubleArray implements AutoCloseable {
  private long handle;
  private final boolean owned;

  DoubleArray(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(DoubleArray object) {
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
      algoJNI.delete_DoubleArray(freed);
    }
  }

  /** `count` elements, all zero. */
  public DoubleArray(int count) {
    this(algoJNI.new_DoubleArray(count), true);
  }

  public double getitem(int index) {
    return algoJNI.DoubleArray_getitem(handle, this, index);
  }

  public void setitem(int index, double value) {
    algoJNI.DoubleArray_setitem(handle, this, index, value);
  }

  /** A pointer to the elements, as the sample setters take it. */
  public DoublePointer cast() {
    return new DoublePointer(algoJNI.DoubleArray_cast(handle, this));
  }

  /** A view of the doubles a pointer points at (an array or a sample's field). */
  public static DoubleArray frompointer(DoublePointer pointer) {
    return new DoubleArray(algoJNI.DoubleArray_frompointer(DoublePointer.handleOf(pointer)), false);
  }
}
