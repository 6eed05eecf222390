package com.qumo.algorithms.swig;

/** A native array of 32-bit integers; indices are checked against its count. */
public class IntArray extends NativeObject {
  IntArray(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_IntArray(handle);
  }

  /** `count` elements, all zero. */
  public IntArray(int count) {
    this(algoJNI.new_IntArray(count), true);
  }

  public int getitem(int index) {
    return algoJNI.IntArray_getitem(handle(), this, index);
  }

  public void setitem(int index, int value) {
    algoJNI.IntArray_setitem(handle(), this, index, value);
  }

  /** The handle of a pointer to the elements. */
  public long cast() {
    return algoJNI.IntArray_cast(handle(), this);
  }

  /** A view of the elements a pointer handle from {@link #cast} points at. */
  public static IntArray frompointer(long pointer) {
    return new IntArray(algoJNI.IntArray_frompointer(pointer), false);
  }
}
