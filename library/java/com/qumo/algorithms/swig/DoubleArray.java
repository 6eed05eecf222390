package com.qumo.algorithms.swig;

/** A native array of doubles; indices are checked against its count. */
public class DoubleArray extends NativeObject {
  DoubleArray(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_DoubleArray(handle);
  }

  /** `count` elements, all zero. */
  public DoubleArray(int count) {
    this(algoJNI.new_DoubleArray(count), true);
  }

  public double getitem(int index) {
    return algoJNI.DoubleArray_getitem(handle(), this, index);
  }

  public void setitem(int index, double value) {
    algoJNI.DoubleArray_setitem(handle(), this, index, value);
  }

  /** A pointer to the elements, as the sample setters take it. */
  public DoublePointer cast() {
    return new DoublePointer(algoJNI.DoubleArray_cast(handle(), this));
  }

  /** A view of the doubles a pointer points at (an array or a sample's field). */
  public static DoubleArray frompointer(DoublePointer pointer) {
    // The native method gives the null pointer the null array; a null
    // argument raises here as it does everywhere else.
    if (pointer == null) {
      throw new NullPointerException("DoublePointer handle is null");
    }
    return new DoubleArray(algoJNI.DoubleArray_frompointer(DoublePointer.handleOf(pointer)), false);
  }
}
