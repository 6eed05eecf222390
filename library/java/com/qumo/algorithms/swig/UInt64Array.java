package com.qumo.algorithms.swig;

/** A native array of unsigned 64-bit integers; a value stores its low 64 bits; indices are checked against its count. */
public class UInt64Array extends NativeObject {
  UInt64Array(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_UInt64Array(handle);
  }

  /** `count` elements, all zero. */
  public UInt64Array(int count) {
    this(algoJNI.new_UInt64Array(count), true);
  }

  public java.math.BigInteger getitem(int index) {
    return algoJNI.UInt64Array_getitem(handle(), this, index);
  }

  public void setitem(int index, java.math.BigInteger value) {
    algoJNI.UInt64Array_setitem(handle(), this, index, value);
  }

  /** The handle of a pointer to the elements. */
  public long cast() {
    return algoJNI.UInt64Array_cast(handle(), this);
  }

  /** A view of the elements a pointer handle from {@link #cast} points at. */
  public static UInt64Array frompointer(long pointer) {
    return new UInt64Array(algoJNI.UInt64Array_frompointer(pointer), false);
  }
}
