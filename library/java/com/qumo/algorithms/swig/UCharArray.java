package com.qumo.algorithms.swig;

/** A native array of bytes read as 0 to 255; a value stores its low 8 bits; indices are checked against its count. */
public class UCharArray extends NativeObject {
  UCharArray(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_UCharArray(handle);
  }

  /** `count` elements, all zero. */
  public UCharArray(int count) {
    this(algoJNI.new_UCharArray(count), true);
  }

  public short getitem(int index) {
    return algoJNI.UCharArray_getitem(handle(), this, index);
  }

  public void setitem(int index, short value) {
    algoJNI.UCharArray_setitem(handle(), this, index, value);
  }

  /** The handle of a pointer to the elements. */
  public long cast() {
    return algoJNI.UCharArray_cast(handle(), this);
  }

  /** A view of the elements a pointer handle from {@link #cast} points at. */
  public static UCharArray frompointer(long pointer) {
    return new UCharArray(algoJNI.UCharArray_frompointer(pointer), false);
  }
}
