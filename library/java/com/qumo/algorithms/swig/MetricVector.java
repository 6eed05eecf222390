package com.qumo.algorithms.swig;

/** A list of metrics. */
public class MetricVector extends NativeObject {
  MetricVector(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_MetricVector(handle);
  }

  public MetricVector() {
    this(algoJNI.new_MetricVector__SWIG_0(), true);
  }

  /** A copy of every element of `other`. */
  public MetricVector(MetricVector other) {
    this(algoJNI.new_MetricVector__SWIG_1(handleOf(other), other), true);
  }

  /** `count` copies of `value`. */
  public MetricVector(int count, Metric value) {
    this(algoJNI.new_MetricVector__SWIG_2(count, Metric.handleOf(value), value), true);
  }

  public long capacity() {
    return algoJNI.MetricVector_capacity(handle(), this);
  }

  /** `n` is read as an unsigned count. */
  public void reserve(long n) {
    algoJNI.MetricVector_reserve(handle(), this, n);
  }

  public boolean isEmpty() {
    return algoJNI.MetricVector_isEmpty(handle(), this);
  }

  public void clear() {
    algoJNI.MetricVector_clear(handle(), this);
  }

  public int size() {
    return algoJNI.MetricVector_doSize(handle(), this);
  }

  public void add(Metric value) {
    algoJNI.MetricVector_doAdd__SWIG_0(handle(), this, Metric.handleOf(value), value);
  }

  public void add(int index, Metric value) {
    algoJNI.MetricVector_doAdd__SWIG_1(handle(), this, index, Metric.handleOf(value), value);
  }

  /** Removes the element at `index` and returns it, owned by the caller. */
  public Metric remove(int index) {
    return new Metric(algoJNI.MetricVector_doRemove(handle(), this, index), true);
  }

  /** A view of the element at `index`, valid until this list changes its size or capacity. */
  public Metric get(int index) {
    return new Metric(algoJNI.MetricVector_doGet(handle(), this, index), false);
  }

  /** Stores a copy of `value` at `index` and returns the previous element, owned by the caller. */
  public Metric set(int index, Metric value) {
    return new Metric(algoJNI.MetricVector_doSet(handle(), this, index, Metric.handleOf(value), value), true);
  }

  /** Removes the elements from `from` to `to` - 1. */
  public void removeRange(int from, int to) {
    algoJNI.MetricVector_doRemoveRange(handle(), this, from, to);
  }
}
