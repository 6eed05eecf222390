package com.qumo.algorithms.swig;

/** A list of samples. */
public class SampleVector extends NativeObject {
  SampleVector(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_SampleVector(handle);
  }

  public SampleVector() {
    this(algoJNI.new_SampleVector__SWIG_0(), true);
  }

  /** A copy of every element of `other`. */
  public SampleVector(SampleVector other) {
    this(algoJNI.new_SampleVector__SWIG_1(handleOf(other), other), true);
  }

  /** `count` copies of `value`. */
  public SampleVector(int count, Sample value) {
    this(algoJNI.new_SampleVector__SWIG_2(count, Sample.handleOf(value), value), true);
  }

  public long capacity() {
    return algoJNI.SampleVector_capacity(handle(), this);
  }

  /** `n` is read as an unsigned count. */
  public void reserve(long n) {
    algoJNI.SampleVector_reserve(handle(), this, n);
  }

  public boolean isEmpty() {
    return algoJNI.SampleVector_isEmpty(handle(), this);
  }

  public void clear() {
    algoJNI.SampleVector_clear(handle(), this);
  }

  public int size() {
    return algoJNI.SampleVector_doSize(handle(), this);
  }

  public void add(Sample value) {
    algoJNI.SampleVector_doAdd__SWIG_0(handle(), this, Sample.handleOf(value), value);
  }

  public void add(int index, Sample value) {
    algoJNI.SampleVector_doAdd__SWIG_1(handle(), this, index, Sample.handleOf(value), value);
  }

  /** Removes the element at `index` and returns it, owned by the caller. */
  public Sample remove(int index) {
    return new Sample(algoJNI.SampleVector_doRemove(handle(), this, index), true);
  }

  /** A view of the element at `index`, valid until this list changes its size or capacity. */
  public Sample get(int index) {
    return new Sample(algoJNI.SampleVector_doGet(handle(), this, index), false);
  }

  /** Stores a copy of `value` at `index` and returns the previous element, owned by the caller. */
  public Sample set(int index, Sample value) {
    return new Sample(algoJNI.SampleVector_doSet(handle(), this, index, Sample.handleOf(value), value), true);
  }

  /** Removes the elements from `from` to `to` - 1. */
  public void removeRange(int from, int to) {
    algoJNI.SampleVector_doRemoveRange(handle(), this, from, to);
  }
}
