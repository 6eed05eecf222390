package com.qumo.algorithms.swig;

/** A list of 32-bit integers. */
public class IntVector extends NativeObject {
  IntVector(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_IntVector(handle);
  }

  public IntVector() {
    this(algoJNI.new_IntVector__SWIG_0(), true);
  }

  /** A copy of every element of `other`. */
  public IntVector(IntVector other) {
    this(algoJNI.new_IntVector__SWIG_1(handleOf(other), other), true);
  }

  /** `count` copies of `value`. */
  public IntVector(int count, int value) {
    this(algoJNI.new_IntVector__SWIG_2(count, value), true);
  }

  public long capacity() {
    return algoJNI.IntVector_capacity(handle(), this);
  }

  /** `n` is read as an unsigned count. */
  public void reserve(long n) {
    algoJNI.IntVector_reserve(handle(), this, n);
  }

  public boolean isEmpty() {
    return algoJNI.IntVector_isEmpty(handle(), this);
  }

  public void clear() {
    algoJNI.IntVector_clear(handle(), this);
  }

  public int size() {
    return algoJNI.IntVector_doSize(handle(), this);
  }

  public void add(int value) {
    algoJNI.IntVector_doAdd__SWIG_0(handle(), this, value);
  }

  public void add(int index, int value) {
    algoJNI.IntVector_doAdd__SWIG_1(handle(), this, index, value);
  }

  public int remove(int index) {
    return algoJNI.IntVector_doRemove(handle(), this, index);
  }

  public int get(int index) {
    return algoJNI.IntVector_doGet(handle(), this, index);
  }

  /** Stores `value` at `index` and returns the previous element. */
  public int set(int index, int value) {
    return algoJNI.IntVector_doSet(handle(), this, index, value);
  }

  /** Removes the elements from `from` to `to` - 1. */
  public void removeRange(int from, int to) {
    algoJNI.IntVector_doRemoveRange(handle(), this, from, to);
  }
}
