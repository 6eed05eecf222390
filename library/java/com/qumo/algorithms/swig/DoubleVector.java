package com.qumo.algorithms.swig;

/** A list of doubles. */
public class DoubleVector extends NativeObject {
  DoubleVector(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_DoubleVector(handle);
  }

  public DoubleVector() {
    this(algoJNI.new_DoubleVector__SWIG_0(), true);
  }

  /** A copy of every element of `other`. */
  public DoubleVector(DoubleVector other) {
    this(algoJNI.new_DoubleVector__SWIG_1(handleOf(other), other), true);
  }

  /** `count` copies of `value`. */
  public DoubleVector(int count, double value) {
    this(algoJNI.new_DoubleVector__SWIG_2(count, value), true);
  }

  public long capacity() {
    return algoJNI.DoubleVector_capacity(handle(), this);
  }

  /** `n` is read as an unsigned count. */
  public void reserve(long n) {
    algoJNI.DoubleVector_reserve(handle(), this, n);
  }

  public boolean isEmpty() {
    return algoJNI.DoubleVector_isEmpty(handle(), this);
  }

  public void clear() {
    algoJNI.DoubleVector_clear(handle(), this);
  }

  public int size() {
    return algoJNI.DoubleVector_doSize(handle(), this);
  }

  public void add(double value) {
    algoJNI.DoubleVector_doAdd__SWIG_0(handle(), this, value);
  }

  public void add(int index, double value) {
    algoJNI.DoubleVector_doAdd__SWIG_1(handle(), this, index, value);
  }

  public double remove(int index) {
    return algoJNI.DoubleVector_doRemove(handle(), this, index);
  }

  public double get(int index) {
    return algoJNI.DoubleVector_doGet(handle(), this, index);
  }

  /** Stores `value` at `index` and returns the previous element. */
  public double set(int index, double value) {
    return algoJNI.DoubleVector_doSet(handle(), this, index, value);
  }

  /** Removes the elements from `from` to `to` - 1. */
  public void removeRange(int from, int to) {
    algoJNI.DoubleVector_doRemoveRange(handle(), this, from, to);
  }
}
