package com.qumo.algorithms.swig;

/** A list of lists of doubles. */
public class DoubleVectorVector extends NativeObject {
  DoubleVectorVector(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_DoubleVectorVector(handle);
  }

  public DoubleVectorVector() {
    this(algoJNI.new_DoubleVectorVector__SWIG_0(), true);
  }

  /** A copy of every element of `other`. */
  public DoubleVectorVector(DoubleVectorVector other) {
    this(algoJNI.new_DoubleVectorVector__SWIG_1(handleOf(other), other), true);
  }

  /** `count` copies of `value`. */
  public DoubleVectorVector(int count, DoubleVector value) {
    this(algoJNI.new_DoubleVectorVector__SWIG_2(count, DoubleVector.handleOf(value), value), true);
  }

  public long capacity() {
    return algoJNI.DoubleVectorVector_capacity(handle(), this);
  }

  /** `n` is read as an unsigned count. */
  public void reserve(long n) {
    algoJNI.DoubleVectorVector_reserve(handle(), this, n);
  }

  public boolean isEmpty() {
    return algoJNI.DoubleVectorVector_isEmpty(handle(), this);
  }

  public void clear() {
    algoJNI.DoubleVectorVector_clear(handle(), this);
  }

  public int size() {
    return algoJNI.DoubleVectorVector_doSize(handle(), this);
  }

  public void add(DoubleVector value) {
    algoJNI.DoubleVectorVector_doAdd__SWIG_0(handle(), this, DoubleVector.handleOf(value), value);
  }

  public void add(int index, DoubleVector value) {
    algoJNI.DoubleVectorVector_doAdd__SWIG_1(handle(), this, index, DoubleVector.handleOf(value), value);
  }

  /** Removes the element at `index` and returns it, owned by the caller. */
  public DoubleVector remove(int index) {
    return new DoubleVector(algoJNI.DoubleVectorVector_doRemove(handle(), this, index), true);
  }

  /** A view of the element at `index`, valid until this list changes its size or capacity. */
  public DoubleVector get(int index) {
    return new DoubleVector(algoJNI.DoubleVectorVector_doGet(handle(), this, index), false);
  }

  /** Stores a copy of `value` at `index` and returns the previous element, owned by the caller. */
  public DoubleVector set(int index, DoubleVector value) {
    return new DoubleVector(algoJNI.DoubleVectorVector_doSet(handle(), this, index, DoubleVector.handleOf(value), value), true);
  }

  /** Removes the elements from `from` to `to` - 1. */
  public void removeRange(int from, int to) {
    algoJNI.DoubleVectorVector_doRemoveRange(handle(), this, from, to);
  }
}
