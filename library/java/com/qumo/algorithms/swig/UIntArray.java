package com.qumo.algorithms.swig;

/** A native array of unsigned 32-bit integers, read as 0 to 4294967295; a value stores its low 32 bits; indices are checked against its count. */
public class UIntArray extends NativeObject {
  UIntArray(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_UIntArray(handle);
  }

  /** `count` elements, all zero. */
  public UIntArray(int count) {
    this(algoJNI.new_UIntArray(count), true);
  }

  public long getitem(int index) {
    return algoJNI.UIntArray_getitem(handle(), this, index);
  }

  public void setitem(int index, long value) {
    algoJNI.UIntArray_setitem(handle(), this, index, value);
  }

  /** The handle of a pointer to the elements. */
  public long cast() {
    return algoJNI.UIntArray_cast(handle(), this);
  }

  /** A view of the elements a pointer handle from {@link #cast} points at. */
  public static UIntArray frompointer(long pointer) {
    return new UIntArray(algoJNI.UIntArray_frompointer(pointer), false);
  }
}
