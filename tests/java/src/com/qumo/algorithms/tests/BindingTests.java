package com.qumo.algorithms.tests;

import static com.qumo.algorithms.tests.Check.equal;
import static com.qumo.algorithms.tests.Check.isTrue;
import static com.qumo.algorithms.tests.Check.raises;
import static com.qumo.algorithms.tests.Check.test;

import com.qumo.algorithms.swig.CharArray;
import com.qumo.algorithms.swig.DoubleArray;
import com.qumo.algorithms.swig.DoublePointer;
import com.qumo.algorithms.swig.DoubleVector;
import com.qumo.algorithms.swig.Feedback;
import com.qumo.algorithms.swig.GaitTrack;
import com.qumo.algorithms.swig.IntArray;
import com.qumo.algorithms.swig.IntVector;
import com.qumo.algorithms.swig.MTBI;
import com.qumo.algorithms.swig.Metric;
import com.qumo.algorithms.swig.MetricVector;
import com.qumo.algorithms.swig.NativeObject;
import com.qumo.algorithms.swig.Sample;
import com.qumo.algorithms.swig.SampleVector;
import com.qumo.algorithms.swig.UCharArray;
import com.qumo.algorithms.swig.UInt64Array;
import com.qumo.algorithms.swig.UIntArray;
import com.qumo.algorithms.swig.UserInfo;
import com.qumo.algorithms.swig.UserInfoVector;
import com.qumo.algorithms.swig.algo;
import com.qumo.algorithms.swig.algoJNI;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * The native methods one by one: the edge cases of the lists, arrays and
 * records, handle misuse, each kind of exception, and strings. Run with a
 * scratch folder as the only argument.
 */
public final class BindingTests {
  private BindingTests() {}

  /** The 15 methods of one list class, on a value of its element type. */
  abstract static class ListApi {
    final String name;
    final String type;  // its text in the null-reference messages

    ListApi(String name, String type) {
      this.name = name;
      this.type = type;
    }

    abstract long create();
    abstract long copy(long other);
    abstract long fill(int count);
    abstract void add(long list);
    abstract void insert(long list, int index);
    abstract void get(long list, int index);
    abstract void remove(long list, int index);  // frees a returned copy
    abstract void set(long list, int index);  // frees a returned copy
    abstract void removeRange(long list, int from, int to);
    abstract int size(long list);
    abstract void reserve(long list, long n);
    abstract long capacity(long list);
    abstract boolean isEmpty(long list);
    abstract void clear(long list);
    abstract void delete(long list);

    long withElements(int count) {
      final long list = create();
      for (int i = 0; i < count; ++i) {
        add(list);
      }
      return list;
    }
  }

  static List<ListApi> listApis(long sample, long metric, long doubles) {
    final List<ListApi> apis = new ArrayList<>();
    apis.add(new ListApi("IntVector", "std::vector< int >") {
      long create() { return algoJNI.new_IntVector__SWIG_0(); }
      long copy(long other) { return algoJNI.new_IntVector__SWIG_1(other, null); }
      long fill(int count) { return algoJNI.new_IntVector__SWIG_2(count, 7); }
      void add(long list) { algoJNI.IntVector_doAdd__SWIG_0(list, null, 7); }
      void insert(long list, int index) { algoJNI.IntVector_doAdd__SWIG_1(list, null, index, 7); }
      void get(long list, int index) { algoJNI.IntVector_doGet(list, null, index); }
      void remove(long list, int index) { algoJNI.IntVector_doRemove(list, null, index); }
      void set(long list, int index) { algoJNI.IntVector_doSet(list, null, index, 8); }
      void removeRange(long list, int from, int to) { algoJNI.IntVector_doRemoveRange(list, null, from, to); }
      int size(long list) { return algoJNI.IntVector_doSize(list, null); }
      void reserve(long list, long n) { algoJNI.IntVector_reserve(list, null, n); }
      long capacity(long list) { return algoJNI.IntVector_capacity(list, null); }
      boolean isEmpty(long list) { return algoJNI.IntVector_isEmpty(list, null); }
      void clear(long list) { algoJNI.IntVector_clear(list, null); }
      void delete(long list) { algoJNI.delete_IntVector(list); }
    });
    apis.add(new ListApi("DoubleVector", "std::vector< double >") {
      long create() { return algoJNI.new_DoubleVector__SWIG_0(); }
      long copy(long other) { return algoJNI.new_DoubleVector__SWIG_1(other, null); }
      long fill(int count) { return algoJNI.new_DoubleVector__SWIG_2(count, 0.5); }
      void add(long list) { algoJNI.DoubleVector_doAdd__SWIG_0(list, null, 0.5); }
      void insert(long list, int index) { algoJNI.DoubleVector_doAdd__SWIG_1(list, null, index, 0.5); }
      void get(long list, int index) { algoJNI.DoubleVector_doGet(list, null, index); }
      void remove(long list, int index) { algoJNI.DoubleVector_doRemove(list, null, index); }
      void set(long list, int index) { algoJNI.DoubleVector_doSet(list, null, index, 1.5); }
      void removeRange(long list, int from, int to) { algoJNI.DoubleVector_doRemoveRange(list, null, from, to); }
      int size(long list) { return algoJNI.DoubleVector_doSize(list, null); }
      void reserve(long list, long n) { algoJNI.DoubleVector_reserve(list, null, n); }
      long capacity(long list) { return algoJNI.DoubleVector_capacity(list, null); }
      boolean isEmpty(long list) { return algoJNI.DoubleVector_isEmpty(list, null); }
      void clear(long list) { algoJNI.DoubleVector_clear(list, null); }
      void delete(long list) { algoJNI.delete_DoubleVector(list); }
    });
    apis.add(new ListApi("SampleVector", "std::vector< qumo::realtime::Sample >") {
      long create() { return algoJNI.new_SampleVector__SWIG_0(); }
      long copy(long other) { return algoJNI.new_SampleVector__SWIG_1(other, null); }
      long fill(int count) { return algoJNI.new_SampleVector__SWIG_2(count, sample, null); }
      void add(long list) { algoJNI.SampleVector_doAdd__SWIG_0(list, null, sample, null); }
      void insert(long list, int index) { algoJNI.SampleVector_doAdd__SWIG_1(list, null, index, sample, null); }
      void get(long list, int index) { algoJNI.SampleVector_doGet(list, null, index); }
      void remove(long list, int index) { algoJNI.delete_Sample(algoJNI.SampleVector_doRemove(list, null, index)); }
      void set(long list, int index) { algoJNI.delete_Sample(algoJNI.SampleVector_doSet(list, null, index, sample, null)); }
      void removeRange(long list, int from, int to) { algoJNI.SampleVector_doRemoveRange(list, null, from, to); }
      int size(long list) { return algoJNI.SampleVector_doSize(list, null); }
      void reserve(long list, long n) { algoJNI.SampleVector_reserve(list, null, n); }
      long capacity(long list) { return algoJNI.SampleVector_capacity(list, null); }
      boolean isEmpty(long list) { return algoJNI.SampleVector_isEmpty(list, null); }
      void clear(long list) { algoJNI.SampleVector_clear(list, null); }
      void delete(long list) { algoJNI.delete_SampleVector(list); }
    });
    apis.add(new ListApi("MetricVector", "std::vector< qumo::realtime::Metric >") {
      long create() { return algoJNI.new_MetricVector__SWIG_0(); }
      long copy(long other) { return algoJNI.new_MetricVector__SWIG_1(other, null); }
      long fill(int count) { return algoJNI.new_MetricVector__SWIG_2(count, metric, null); }
      void add(long list) { algoJNI.MetricVector_doAdd__SWIG_0(list, null, metric, null); }
      void insert(long list, int index) { algoJNI.MetricVector_doAdd__SWIG_1(list, null, index, metric, null); }
      void get(long list, int index) { algoJNI.MetricVector_doGet(list, null, index); }
      void remove(long list, int index) { algoJNI.delete_Metric(algoJNI.MetricVector_doRemove(list, null, index)); }
      void set(long list, int index) { algoJNI.delete_Metric(algoJNI.MetricVector_doSet(list, null, index, metric, null)); }
      void removeRange(long list, int from, int to) { algoJNI.MetricVector_doRemoveRange(list, null, from, to); }
      int size(long list) { return algoJNI.MetricVector_doSize(list, null); }
      void reserve(long list, long n) { algoJNI.MetricVector_reserve(list, null, n); }
      long capacity(long list) { return algoJNI.MetricVector_capacity(list, null); }
      boolean isEmpty(long list) { return algoJNI.MetricVector_isEmpty(list, null); }
      void clear(long list) { algoJNI.MetricVector_clear(list, null); }
      void delete(long list) { algoJNI.delete_MetricVector(list); }
    });
    apis.add(new ListApi("DoubleVectorVector", "std::vector< std::vector< double > >") {
      long create() { return algoJNI.new_DoubleVectorVector__SWIG_0(); }
      long copy(long other) { return algoJNI.new_DoubleVectorVector__SWIG_1(other, null); }
      long fill(int count) { return algoJNI.new_DoubleVectorVector__SWIG_2(count, doubles, null); }
      void add(long list) { algoJNI.DoubleVectorVector_doAdd__SWIG_0(list, null, doubles, null); }
      void insert(long list, int index) { algoJNI.DoubleVectorVector_doAdd__SWIG_1(list, null, index, doubles, null); }
      void get(long list, int index) { algoJNI.DoubleVectorVector_doGet(list, null, index); }
      void remove(long list, int index) {
        algoJNI.delete_DoubleVector(algoJNI.DoubleVectorVector_doRemove(list, null, index));
      }
      void set(long list, int index) {
        algoJNI.delete_DoubleVector(algoJNI.DoubleVectorVector_doSet(list, null, index, doubles, null));
      }
      void removeRange(long list, int from, int to) { algoJNI.DoubleVectorVector_doRemoveRange(list, null, from, to); }
      int size(long list) { return algoJNI.DoubleVectorVector_doSize(list, null); }
      void reserve(long list, long n) { algoJNI.DoubleVectorVector_reserve(list, null, n); }
      long capacity(long list) { return algoJNI.DoubleVectorVector_capacity(list, null); }
      boolean isEmpty(long list) { return algoJNI.DoubleVectorVector_isEmpty(list, null); }
      void clear(long list) { algoJNI.DoubleVectorVector_clear(list, null); }
      void delete(long list) { algoJNI.delete_DoubleVectorVector(list); }
    });
    return apis;
  }

  /** One edge case on a list of three elements: what it does, then its size. */
  interface ListCase {
    void run(ListApi api, long list) throws Exception;
  }

  static final String OUT_OF_RANGE = "vector index out of range";

  static void listCases(ListApi api) {
    final Object[][] cases = {
      {"insert at the size appends", 4, (ListCase) (a, l) -> a.insert(l, 3)},
      {"insert past the size", 3, (ListCase) (a, l) ->
          raises(IndexOutOfBoundsException.class, OUT_OF_RANGE, () -> a.insert(l, 4))},
      {"insert before the start", 3, (ListCase) (a, l) ->
          raises(IndexOutOfBoundsException.class, OUT_OF_RANGE, () -> a.insert(l, -1))},
      {"remove range from == to", 3, (ListCase) (a, l) -> a.removeRange(l, 1, 1)},
      {"remove range to the size", 1, (ListCase) (a, l) -> a.removeRange(l, 1, 3)},
      {"remove range from > to", 3, (ListCase) (a, l) ->
          raises(IndexOutOfBoundsException.class, OUT_OF_RANGE, () -> a.removeRange(l, 2, 1))},
      {"remove range past the size", 3, (ListCase) (a, l) ->
          raises(IndexOutOfBoundsException.class, OUT_OF_RANGE, () -> a.removeRange(l, 0, 4))},
      {"get -1", 3, (ListCase) (a, l) -> raises(IndexOutOfBoundsException.class, OUT_OF_RANGE, () -> a.get(l, -1))},
      {"get at the size", 3, (ListCase) (a, l) ->
          raises(IndexOutOfBoundsException.class, OUT_OF_RANGE, () -> a.get(l, 3))},
      {"remove at the size", 3, (ListCase) (a, l) ->
          raises(IndexOutOfBoundsException.class, OUT_OF_RANGE, () -> a.remove(l, 3))},
      {"set at the size", 3, (ListCase) (a, l) ->
          raises(IndexOutOfBoundsException.class, OUT_OF_RANGE, () -> a.set(l, 3))},
      {"remove the first", 2, (ListCase) (a, l) -> a.remove(l, 0)},
      {"set keeps the size", 3, (ListCase) (a, l) -> a.set(l, 2)},
      {"reserve -1", 3, (ListCase) (a, l) ->
          raises(IndexOutOfBoundsException.class, "vector::reserve", () -> a.reserve(l, -1))},
      {"reserve below the capacity changes nothing", 3, (ListCase) (a, l) -> {
          final long capacity = a.capacity(l);
          a.reserve(l, 1);
          equal(capacity, a.capacity(l), "capacity");
        }},
      {"reserve grows the capacity", 3, (ListCase) (a, l) -> {
          a.reserve(l, 100);
          isTrue(a.capacity(l) >= 100, "capacity after reserve");
        }},
      {"clear keeps the capacity", 0, (ListCase) (a, l) -> {
          final long capacity = a.capacity(l);
          a.clear(l);
          isTrue(a.isEmpty(l), "empty after clear");
          equal(capacity, a.capacity(l), "capacity");
        }},
      {"copy is independent", 3, (ListCase) (a, l) -> {
          final long copy = a.copy(l);
          a.add(copy);
          equal(4, a.size(copy), "copy size");
          a.delete(copy);
        }},
    };
    for (Object[] c : cases) {
      test(api.name + ": " + c[0], () -> {
        final long list = api.withElements(3);
        try {
          ((ListCase) c[2]).run(api, list);
          equal(c[1], api.size(list), "size afterwards");
        } finally {
          api.delete(list);
        }
      });
    }
    test(api.name + ": count constructor", () -> {
      final long empty = api.fill(0);
      isTrue(api.isEmpty(empty), "count 0 gives an empty list");
      api.delete(empty);
      final long three = api.fill(3);
      equal(3, api.size(three), "count 3");
      api.delete(three);
      raises(IndexOutOfBoundsException.class, "vector count must be positive", () -> api.fill(-1));
    });
    test(api.name + ": null lists and deleted handles", () -> {
      raises(NullPointerException.class, api.type + " const & reference is null", () -> api.copy(0));
      raises(NullPointerException.class, api.name + " handle is null", () -> api.size(0));
      api.delete(0);  // the null handle does nothing
      final long list = api.create();
      api.delete(list);
      raises(IllegalArgumentException.class, "invalid " + api.name + " handle", () -> api.size(list));
      raises(IllegalArgumentException.class, "invalid " + api.name + " handle", () -> api.delete(list));
    });
  }

  static void lists(Path scratch) {
    final long sample = algoJNI.new_Sample();
    final long metric = algoJNI.new_Metric();
    final long doubles = algoJNI.new_DoubleVector__SWIG_2(2, 0.25);
    for (ListApi api : listApis(sample, metric, doubles)) {
      listCases(api);
    }

    test("null elements of the handle classes", () -> {
      final long samples = algoJNI.new_SampleVector__SWIG_0();
      raises(NullPointerException.class, "qumo::realtime::Sample const & reference is null",
          () -> algoJNI.new_SampleVector__SWIG_2(-1, 0, null));
      raises(NullPointerException.class, "qumo::realtime::Metric const & reference is null",
          () -> algoJNI.new_MetricVector__SWIG_2(1, 0, null));
      raises(NullPointerException.class, "std::vector< double > const & reference is null",
          () -> algoJNI.new_DoubleVectorVector__SWIG_2(1, 0, null));
      raises(NullPointerException.class,
          "std::vector< qumo::realtime::Sample >::value_type const & reference is null",
          () -> algoJNI.SampleVector_doAdd__SWIG_0(samples, null, 0, null));
      raises(NullPointerException.class,
          "std::vector< qumo::realtime::Sample >::value_type const & reference is null",
          () -> algoJNI.SampleVector_doAdd__SWIG_1(samples, null, 5, 0, null));
      raises(NullPointerException.class,
          "std::vector< qumo::realtime::Metric >::value_type const & reference is null",
          () -> algoJNI.MetricVector_doAdd__SWIG_0(algoJNI.new_MetricVector__SWIG_0(), null, 0, null));
      raises(NullPointerException.class,
          "std::vector< std::vector< double > >::value_type const & reference is null",
          () -> algoJNI.DoubleVectorVector_doSet(algoJNI.new_DoubleVectorVector__SWIG_0(), null, 0, 0, null));
      equal(0, algoJNI.SampleVector_doSize(samples, null), "unchanged");
      algoJNI.delete_SampleVector(samples);
    });

    test("values cross by value", () -> {
      final long list = algoJNI.new_IntVector__SWIG_0();
      algoJNI.IntVector_doAdd__SWIG_0(list, null, 1);
      algoJNI.IntVector_doAdd__SWIG_0(list, null, 3);
      algoJNI.IntVector_doAdd__SWIG_1(list, null, 1, 2);
      equal(3, algoJNI.IntVector_doSet(list, null, 2, 4), "previous");
      equal(1, algoJNI.IntVector_doRemove(list, null, 0), "removed");
      equal(2, algoJNI.IntVector_doGet(list, null, 0), "first");
      equal(4, algoJNI.IntVector_doGet(list, null, 1), "second");
      algoJNI.delete_IntVector(list);
    });

    test("a DoubleVector handle is not an IntVector", () -> {
      raises(IllegalArgumentException.class, "invalid IntVector handle",
          () -> algoJNI.IntVector_doSize(doubles, null));
      raises(IllegalArgumentException.class, "invalid IntVector handle", () -> algoJNI.delete_IntVector(doubles));
      equal(2, algoJNI.DoubleVector_doSize(doubles, null), "the list is intact");
    });

    test("views of inner lists and owned copies", () -> {
      final long outer = algoJNI.new_DoubleVectorVector__SWIG_2(2, doubles, null);
      final long inner = algoJNI.DoubleVectorVector_doGet(outer, null, 1);
      algoJNI.DoubleVector_doAdd__SWIG_0(inner, null, 9.0);
      equal(3, algoJNI.DoubleVector_doSize(algoJNI.DoubleVectorVector_doGet(outer, null, 1), null), "grown inside");
      equal(inner, algoJNI.DoubleVectorVector_doGet(outer, null, 1), "the same view twice");
      raises(IllegalArgumentException.class, "invalid DoubleVector handle", () -> algoJNI.delete_DoubleVector(inner));
      final long removed = algoJNI.DoubleVectorVector_doRemove(outer, null, 1);
      // The removal moved the list: the view is stale.
      raises(IllegalArgumentException.class, "invalid DoubleVector handle",
          () -> algoJNI.DoubleVector_doSize(inner, null));
      final long kept = algoJNI.DoubleVectorVector_doGet(outer, null, 0);
      algoJNI.delete_DoubleVectorVector(outer);
      raises(IllegalArgumentException.class, "invalid DoubleVector handle",
          () -> algoJNI.DoubleVector_doSize(kept, null));
      equal(9.0, algoJNI.DoubleVector_doGet(removed, null, 2), "the copy outlives its list");
      algoJNI.delete_DoubleVector(removed);
    });

    test("a view survives doSet but not doAdd", () -> {
      final long samples = algoJNI.new_SampleVector__SWIG_2(1, sample, null);
      final long view = algoJNI.SampleVector_doGet(samples, null, 0);
      algoJNI.delete_Sample(algoJNI.SampleVector_doSet(samples, null, 0, sample, null));
      equal(0, algoJNI.Sample_monitorId_get(view, null), "still valid");
      algoJNI.SampleVector_doAdd__SWIG_0(samples, null, view, null);  // an element added to its own list
      raises(IllegalArgumentException.class, "invalid Sample handle", () -> algoJNI.Sample_monitorId_get(view, null));
      equal(2, algoJNI.SampleVector_doSize(samples, null), "size");
      algoJNI.delete_SampleVector(samples);
    });

    test("a metric removed from a one-element list", () -> {
      final long metrics = algoJNI.new_MetricVector__SWIG_0();
      algoJNI.Metric_name_set(metric, null, "Turn");
      algoJNI.MetricVector_doAdd__SWIG_0(metrics, null, metric, null);
      algoJNI.Metric_id_set(algoJNI.MetricVector_doGet(metrics, null, 0), null, 21);  // through a view
      final long removed = algoJNI.MetricVector_doRemove(metrics, null, 0);
      isTrue(algoJNI.MetricVector_isEmpty(metrics, null), "empty");
      equal(21, algoJNI.Metric_id_get(removed, null), "id set through the view");
      equal("Turn", algoJNI.Metric_name_get(removed, null), "name");
      algoJNI.delete_Metric(removed);
      algoJNI.delete_MetricVector(metrics);
      algoJNI.delete_MetricVector(0);
    });

    test("reserve of 2^40 ints runs out of memory", () -> {
      final long list = algoJNI.new_IntVector__SWIG_0();
      raises(OutOfMemoryError.class, null, () -> algoJNI.IntVector_reserve(list, null, 1L << 40));
      equal(0L, algoJNI.IntVector_capacity(list, null), "capacity unchanged");
      algoJNI.delete_IntVector(list);
    });

    algoJNI.delete_Sample(sample);
    algoJNI.delete_Metric(metric);
    algoJNI.delete_DoubleVector(doubles);
  }

  static void arrays() {
    test("a double array of count 0", () -> {
      final long array = algoJNI.new_DoubleArray(0);
      isTrue(array != 0, "a handle");
      raises(IndexOutOfBoundsException.class, "array index out of range", () -> algoJNI.DoubleArray_getitem(array, null, 0));
      algoJNI.delete_DoubleArray(array);
      raises(IllegalArgumentException.class, "invalid DoubleArray handle", () -> algoJNI.delete_DoubleArray(array));
      algoJNI.delete_DoubleArray(0);
    });
    test("array counts and indices are checked", () -> {
      raises(IndexOutOfBoundsException.class, "array count must not be negative", () -> algoJNI.new_IntArray(-1));
      final long array = algoJNI.new_IntArray(3);
      equal(0, algoJNI.IntArray_getitem(array, null, 2), "zeroed");
      raises(IndexOutOfBoundsException.class, "array index out of range", () -> algoJNI.IntArray_setitem(array, null, 3, 1));
      raises(IndexOutOfBoundsException.class, "array index out of range", () -> algoJNI.IntArray_getitem(array, null, -1));
      final long view = algoJNI.IntArray_frompointer(algoJNI.IntArray_cast(array, null));
      algoJNI.IntArray_setitem(view, null, 2, -5);
      equal(-5, algoJNI.IntArray_getitem(array, null, 2), "the view is the array");
      raises(IndexOutOfBoundsException.class, "array index out of range", () -> algoJNI.IntArray_getitem(view, null, 3));
      raises(IllegalArgumentException.class, "invalid IntArray handle", () -> algoJNI.delete_IntArray(view));
      algoJNI.delete_IntArray(array);
      raises(IllegalArgumentException.class, "invalid IntArray handle", () -> algoJNI.IntArray_getitem(view, null, 0));
    });
    test("unsigned and character conversions", () -> {
      final long uints = algoJNI.new_UIntArray(2);
      algoJNI.UIntArray_setitem(uints, null, 0, 4294967296L + 5);
      algoJNI.UIntArray_setitem(uints, null, 1, 4294967295L);
      equal(5L, algoJNI.UIntArray_getitem(uints, null, 0), "low 32 bits");
      equal(4294967295L, algoJNI.UIntArray_getitem(uints, null, 1), "never negative");
      algoJNI.delete_UIntArray(uints);
      final long uchars = algoJNI.new_UCharArray(1);
      algoJNI.UCharArray_setitem(uchars, null, 0, (short) 300);
      equal((short) 44, algoJNI.UCharArray_getitem(uchars, null, 0), "low 8 bits");
      algoJNI.delete_UCharArray(uchars);
      final long chars = algoJNI.new_CharArray(1);
      algoJNI.CharArray_setitem(chars, null, 0, (char) 0xE9);
      equal('\uFFE9', algoJNI.CharArray_getitem(chars, null, 0), "sign-extended");
      algoJNI.delete_CharArray(chars);
    });
    test("64-bit unsigned elements as BigInteger", () -> {
      final BigInteger allOnes = BigInteger.ONE.shiftLeft(64).subtract(BigInteger.ONE);
      final long array = algoJNI.new_UInt64Array(2);
      algoJNI.UInt64Array_setitem(array, null, 0, allOnes);
      equal(allOnes, algoJNI.UInt64Array_getitem(array, null, 0), "2^64 - 1 back");
      algoJNI.UInt64Array_setitem(array, null, 1, BigInteger.valueOf(-1));
      equal(allOnes, algoJNI.UInt64Array_getitem(array, null, 1), "-1 stores all ones");
      algoJNI.UInt64Array_setitem(array, null, 1, BigInteger.ONE.shiftLeft(64).add(BigInteger.TEN));
      equal(BigInteger.TEN, algoJNI.UInt64Array_getitem(array, null, 1), "low 64 bits");
      raises(NullPointerException.class, "BigInteger null", () -> algoJNI.UInt64Array_setitem(array, null, 0, null));
      equal(allOnes, algoJNI.UInt64Array_getitem(array, null, 0), "unchanged");
      equal(BigInteger.ZERO, algoJNI.UInt64Array_getitem(algoJNI.UInt64Array_frompointer(
          algoJNI.UInt64Array_cast(array, null)), null, 1).subtract(BigInteger.TEN), "through a view");
      algoJNI.delete_UInt64Array(array);
    });
    test("character arrays as strings", () -> {
      equal(null, algoJNI.CharArray_cast(0, null), "the null array");
      final long text = algoJNI.CharArray_frompointer("h\u00e9llo");
      equal("h\u00e9llo", algoJNI.CharArray_cast(text, null), "round trip");
      equal('\uFFC3', algoJNI.CharArray_getitem(text, null, 1), "UTF-8 bytes");
      equal('\0', algoJNI.CharArray_getitem(text, null, 6), "ends with a zero");
      algoJNI.delete_CharArray(text);
      final long unterminated = algoJNI.new_CharArray(2);
      algoJNI.CharArray_setitem(unterminated, null, 0, 'o');
      algoJNI.CharArray_setitem(unterminated, null, 1, 'k');
      equal("ok", algoJNI.CharArray_cast(unterminated, null), "stops at the end");
      algoJNI.delete_CharArray(unterminated);
      raises(NullPointerException.class, "null string", () -> algoJNI.CharArray_frompointer(null));
    });
    test("every call on a closed array raises as on any closed object", () -> {
      final DoubleArray doubles = new DoubleArray(1);
      final IntArray ints = new IntArray(1);
      final UIntArray uints = new UIntArray(1);
      final UCharArray uchars = new UCharArray(1);
      final CharArray chars = CharArray.frompointer("ok");
      final UInt64Array longs = new UInt64Array(1);
      for (NativeObject array : List.of(doubles, ints, uints, uchars, chars, longs)) {
        array.close();
      }
      final Object[][] cases = {
        {"DoubleArray", "getitem", (Check.Body) () -> doubles.getitem(0)},
        {"DoubleArray", "setitem", (Check.Body) () -> doubles.setitem(0, 1.0)},
        {"DoubleArray", "cast", (Check.Body) doubles::cast},
        {"IntArray", "getitem", (Check.Body) () -> ints.getitem(0)},
        {"IntArray", "setitem", (Check.Body) () -> ints.setitem(0, 1)},
        {"IntArray", "cast", (Check.Body) ints::cast},
        {"UIntArray", "getitem", (Check.Body) () -> uints.getitem(0)},
        {"UIntArray", "setitem", (Check.Body) () -> uints.setitem(0, 1L)},
        {"UIntArray", "cast", (Check.Body) uints::cast},
        {"UCharArray", "getitem", (Check.Body) () -> uchars.getitem(0)},
        {"UCharArray", "setitem", (Check.Body) () -> uchars.setitem(0, (short) 1)},
        {"UCharArray", "cast", (Check.Body) uchars::cast},
        {"CharArray", "getitem", (Check.Body) () -> chars.getitem(0)},
        {"CharArray", "setitem", (Check.Body) () -> chars.setitem(0, 'a')},
        {"CharArray", "cast", (Check.Body) chars::cast},
        {"UInt64Array", "getitem", (Check.Body) () -> longs.getitem(0)},
        {"UInt64Array", "setitem", (Check.Body) () -> longs.setitem(0, BigInteger.ONE)},
        {"UInt64Array", "cast", (Check.Body) longs::cast},
        {"DoublePointer", "DoubleArray.frompointer(null)", (Check.Body) () -> DoubleArray.frompointer(null)},
      };
      final List<String> wrong = new ArrayList<>();
      for (Object[] c : cases) {
        try {
          raises(NullPointerException.class, c[0] + " handle is null", (Check.Body) c[2]);
        } catch (AssertionError failure) {
          wrong.add(c[0] + " " + c[1] + ": " + failure.getMessage());
        }
      }
      equal(List.of(), wrong, "calls that did not raise \"<Class> handle is null\"");
    });
  }

  static void records() {
    test("sample fields through double arrays", () -> {
      try (Sample sample = new Sample(); DoubleArray values = new DoubleArray(4)) {
        for (int i = 0; i < 4; ++i) {
          values.setitem(i, i + 0.5);
        }
        sample.setAccelerometer(values.cast());
        sample.setOrientation(values);
        final DoubleArray field = DoubleArray.frompointer(sample.getAccelerometer());
        equal(2.5, field.getitem(2), "copied");
        raises(IndexOutOfBoundsException.class, "array index out of range", () -> field.getitem(3));
        field.setitem(0, -1.0);
        equal(-1.0, DoubleArray.frompointer(sample.getAccelerometer()).getitem(0), "written through the view");
        equal(3.5, DoubleArray.frompointer(sample.getOrientation()).getitem(3), "four doubles");
        try (DoubleArray two = new DoubleArray(2)) {
          raises(IndexOutOfBoundsException.class, "array index out of range", () -> sample.setGyroscope(two));
        }
        raises(IndexOutOfBoundsException.class, "array index out of range",
            () -> sample.setOrientation(sample.getAccelerometer()));
        raises(NullPointerException.class, "DoublePointer handle is null",
            () -> sample.setMagnetometer((DoublePointer) null));
        raises(NullPointerException.class, "Sample handle is null",
            () -> algoJNI.Sample_gyroscope_set(0, null, values.handle()));
      }
    });
    test("text fields: null strings and null records", () -> {
      try (UserInfo info = new UserInfo()) {
        equal("", info.getName(), "empty at first");
        info.setName("Error");
        raises(NullPointerException.class, "null string", () -> info.setName(null));
        equal("Error", info.getName(), "kept");
        raises(NullPointerException.class, "UserInfo handle is null", () -> algoJNI.UserInfo_name_set(0, null, "a"));
        final String name = "Zo\u00eb \uD83D\uDE42 \u540d\u524d";
        info.setName(name);
        equal(name, info.getName(), "a non-ASCII name round-trips");
        raises(IllegalArgumentException.class, null, () -> info.setName("a\u0000b"));
      }
    });
    test("record setters copy, getters are views", () -> {
      try (Feedback feedback = new Feedback(); UserInfo status = new UserInfo(); Metric metric = new Metric();
          DoubleVector times = new DoubleVector(2, 1.0)) {
        status.setName("Walking");
        status.setDescription("Keep going.");
        feedback.setStatus(status);
        status.setName("changed");
        equal("Walking", feedback.getStatus().getName(), "status copied");
        equal("Keep going.", feedback.getStatus().getDescription(), "description copied");

        metric.setTimes(times);
        times.add(3.0);
        equal(2, metric.getTimes().size(), "times copied");
        final DoubleVector values = metric.getValues();
        values.add(7.0);
        equal(1, metric.getValues().size(), "a view grows the metric's own values");
        metric.setValues(metric.getValues());  // from itself
        equal(7.0, metric.getValues().get(0), "unchanged");
        values.close();  // closing a view frees nothing
        equal(1, metric.getValues().size(), "still there");

        feedback.getMetrics().add(metric);
        final Metric inside = feedback.getMetrics().get(0);
        feedback.setMetrics(feedback.getMetrics());
        raises(IllegalArgumentException.class, "invalid Metric handle", () -> inside.getName());
        equal(1, feedback.getMetrics().size(), "set from itself");
        feedback.setWarnings(feedback.getErrors());
        raises(NullPointerException.class, "UserInfoVector handle is null", () -> feedback.setWarnings(null));
      }
    });
    test("setters of closed records raise as their getters do", () -> {
      try (DoubleArray values = new DoubleArray(4); DoubleVector doubles = new DoubleVector();
          IntVector ints = new IntVector(); MetricVector metrics = new MetricVector(); UserInfo info = new UserInfo();
          Feedback source = new Feedback()) {
        final UserInfoVector warnings = source.getWarnings();
        final Object[][] cases = {
          {"Sample", (Setter<Sample>) s -> s.setMonitorId(1)},
          {"Sample", (Setter<Sample>) s -> s.setAccelerometer(values)},
          {"Sample", (Setter<Sample>) s -> s.setGyroscope(values.cast())},
          {"Sample", (Setter<Sample>) s -> s.setMagnetometer(values)},
          {"Sample", (Setter<Sample>) s -> s.setOrientation(values.cast())},
          {"Metric", (Setter<Metric>) m -> m.setId(3)},
          {"Metric", (Setter<Metric>) m -> m.setName("Turn")},
          {"Metric", (Setter<Metric>) m -> m.setUnits("deg")},
          {"Metric", (Setter<Metric>) m -> m.setTimes(doubles)},
          {"Metric", (Setter<Metric>) m -> m.setValues(doubles)},
          {"Metric", (Setter<Metric>) m -> m.setValidityFlag(ints)},
          {"UserInfo", (Setter<UserInfo>) u -> u.setName("Error")},
          {"UserInfo", (Setter<UserInfo>) u -> u.setDescription("Stand still.")},
          {"Feedback", (Setter<Feedback>) f -> f.setMetrics(metrics)},
          {"Feedback", (Setter<Feedback>) f -> f.setWarnings(warnings)},
          {"Feedback", (Setter<Feedback>) f -> f.setErrors(warnings)},
          {"Feedback", (Setter<Feedback>) f -> f.setStatus(info)},
        };
        for (int i = 0; i < cases.length; ++i) {
          final String name = (String) cases[i][0];
          @SuppressWarnings("unchecked")
          final Setter<NativeObject> setter = (Setter<NativeObject>) cases[i][1];
          final NativeObject record = name.equals("Sample") ? new Sample()
              : name.equals("Metric") ? new Metric()
              : name.equals("UserInfo") ? new UserInfo()
              : new Feedback();
          setter.set(record);  // works while open
          record.close();
          raises(NullPointerException.class, name + " handle is null", () -> setter.set(record));
        }
      }
    });
    test("RTMetricCodeToStr", () -> {
      equal("Average 1s Gyro", algo.RTMetricCodeToStr(0), "0");
      equal("Coronal RMS Sway", algo.RTMetricCodeToStr(26), "26");
      equal("Unknown", algo.RTMetricCodeToStr(27), "27");
      equal("Unknown", algo.RTMetricCodeToStr(-1), "-1");
    });
  }

  static void analysers(Path scratch) throws Exception {
    test("MTBI rejects a negative sensor identifier", () -> {
      try (MTBI engine = new MTBI()) {
        raises(IllegalArgumentException.class, null, () -> engine.InitializeState(128, -1, 1, 2, false, false, 60));
        engine.InitializeState(128, 0, 1, 2, false, false, 60);  // the engine goes on
      }
    });
    test("MTBI refuses rates and sway windows beyond its bounds before allocating", () -> {
      final Object[][] refused = {
        {1280.5, 60.0, "sampleRate must not exceed 1280 Hz"},
        {1e6, 60.0, "sampleRate must not exceed 1280 Hz"},
        {Double.POSITIVE_INFINITY, 60.0, "sampleRate must not exceed 1280 Hz"},
        {128.0, 600.001, "swayWindowDuration must not exceed 600 s"},
        {128.0, 2147483647.0 / 128.0 - 1.0, "swayWindowDuration must not exceed 600 s"},
        {1e6, 2147483647.0 / 1e6 - 1e-3, "sampleRate must not exceed 1280 Hz"},
      };
      final long peakBefore = peakResidentKilobytes();
      try (MTBI engine = new MTBI()) {
        for (Object[] c : refused) {
          raises(IllegalArgumentException.class, (String) c[2],
              () -> engine.InitializeState((Double) c[0], 0, 1, 2, false, false, (Double) c[1]));
        }
        // A refused call leaves the engine unstarted: samples do nothing.
        try (SampleVector samples = new SampleVector(); Feedback feedback = engine.GetFeedback()) {
          engine.ProcessSample(samples);
          equal(0, feedback.getMetrics().size(), "no metrics registered");
        }
        // The gait engine bounds its buffers itself: it refuses a rate above
        // 1280 Hz by its result, before allocating.
        try (GaitTrack gait = new GaitTrack()) {
          equal(1, gait.InitializeState(1e6, 0, 1, 2, 3, 4), "gait refuses 1e6 Hz");
        }
        // Each refused call would have held at least 600 MB.
        final long grown = peakResidentKilobytes() - peakBefore;
        isTrue(grown < 256 * 1024, "peak resident memory grew by " + grown + " kB");
        engine.InitializeState(1280, 0, 1, 2, false, false, 600);  // the bounds themselves are accepted
        engine.InitializeState(Math.nextDown(1280.0), 0, 1, 2, true, true, 0.5);
        raises(IllegalArgumentException.class, null, () -> engine.InitializeState(Double.NaN, 0, 1, 2, false, false, 60));
      }
    });
    test("GaitTrack refuses a rate outside 16 to 1280 Hz by its result", () -> {
      final double[][] rates = {
        {15.99, 1}, {Math.nextDown(16.0), 1}, {16.0, 0}, {128.0, 0}, {1280.0, 0}, {Math.nextUp(1280.0), 1},
        {0.0, 1}, {Double.NaN, 1}, {Double.POSITIVE_INFINITY, 1}, {Double.NEGATIVE_INFINITY, 1},
      };
      final List<String> wrong = new ArrayList<>();
      for (double[] c : rates) {
        try (GaitTrack gait = new GaitTrack()) {
          final int result = gait.InitializeState(c[0], 0, 1, -1, -1, -1);
          if (result != (int) c[1]) {
            wrong.add(c[0] + " Hz gave " + result);
          }
        }
      }
      equal(List.of(), wrong, "rates with the wrong result");
    });
    test("InitializeLogging", () -> {
      final String log = scratch.resolve("binding.log").toString();
      equal(0, algo.InitializeLogging(log, "error"), "set up");
      final RuntimeException wrong =
          raises(RuntimeException.class, null, () -> algo.InitializeLogging(log, "verbose"));
      isTrue(wrong.getMessage().startsWith("UNDEVELOPED_FUNCTIONALITY ("), wrong.getMessage());
      raises(NullPointerException.class, "null string", () -> algo.InitializeLogging(log, null));
      raises(NullPointerException.class, "null string", () -> algo.InitializeLogging(null, "info"));
      // A second name of one of the user's own files (a hard link another
      // account may give it) is no log: the file would take the lines.
      final Path notes = scratch.resolve("notes.txt");
      Files.writeString(notes, "the user's notes\n");
      final Path linked = scratch.resolve("linked.log");
      Files.createLink(linked, notes);
      equal(1, algo.InitializeLogging(linked.toString(), "error"), "a log with another name");
      equal("the user's notes\n", Files.readString(notes), "the file behind the other name");
    });
    test("details files that cannot be opened", () -> {
      final String folder = scratch.toString();
      try (GaitTrack gait = new GaitTrack(); MTBI mtbi = new MTBI()) {
        equal(1, gait.SetDetailsFile(folder), "gait reports 1");
        mtbi.InitializeState(128, 0, 1, 2, false, false, 60);
        final RuntimeException failure = raises(RuntimeException.class, null, () -> mtbi.SetDetailsFile(folder));
        isTrue(failure.getMessage().startsWith("INVALID_FILE ("), failure.getMessage());
        raises(NullPointerException.class, "null string", () -> gait.SetDetailsFile(null));
      }
    });
    test("a details path outside the Basic Multilingual Plane", () -> {
      final Path folder = Files.createDirectories(scratch.resolve("plane"));
      final String name = "d\u00e9tails \uD83D\uDE42.h5";
      try (GaitTrack gait = new GaitTrack()) {
        equal(0, gait.InitializeState(128, 0, 1, -1, -1, -1), "initialised");
        equal(0, gait.SetDetailsFile(folder.resolve(name).toString()), "opened");
      }
      try (Stream<Path> files = Files.list(folder)) {
        equal(List.of(name), files.map(p -> p.getFileName().toString()).collect(Collectors.toList()), "files");
      }
    });
    test("null arguments of the analysers", () -> {
      try (GaitTrack gait = new GaitTrack(); MTBI mtbi = new MTBI()) {
        final String file = scratch.resolve("never.h5").toString();
        raises(NullPointerException.class, "null string", () -> gait.SaveStepTemplate(file, null));
        isTrue(!Files.exists(Paths.get(file)), "nothing written");
        raises(NullPointerException.class, "std::vector< qumo::realtime::Sample > & reference is null",
            () -> gait.ProcessSample(null));
        raises(NullPointerException.class, "std::vector< qumo::realtime::Sample > & reference is null",
            () -> mtbi.ProcessSample(null));
        raises(NullPointerException.class, "GaitTrack handle is null",
            () -> algoJNI.GaitTrack_GetFeedback(0, null));
      }
    });
    test("feedback copies are independent and outlive their analyser", () -> {
      final Feedback first;
      final Feedback second;
      try (MTBI engine = new MTBI()) {
        engine.InitializeState(128, 0, 1, 2, false, false, 60);
        first = engine.GetFeedback();
        second = engine.GetFeedback();
      }
      isTrue(first.handle() != second.handle(), "two objects");
      equal(5, first.getMetrics().size(), "registered metrics");
      first.close();
      equal(5, second.getMetrics().size(), "the second lives on");
      equal(0, second.getMetrics().get(0).getValues().size(), "nothing drained twice");
      final long secondHandle = second.handle();
      second.close();
      raises(IllegalArgumentException.class, "invalid Feedback handle", () -> algoJNI.delete_Feedback(secondHandle));
    });
    test("handles of deleted analysers", () -> {
      final GaitTrack gait = new GaitTrack();
      final long handle = gait.handle();
      gait.close();
      gait.close();  // once only
      raises(IllegalArgumentException.class, "invalid GaitTrack handle", () -> algoJNI.delete_GaitTrack(handle));
      raises(IllegalArgumentException.class, "invalid GaitTrack handle",
          () -> algoJNI.GaitTrack_InitializeState(handle, null, 128, 0, 1, -1, -1, -1));
    });
  }

  /**
   * The BLAS the library leaves the virtual machine with: the builds the
   * machine chose (the files behind the properties qumo.machineBlas and
   * qumo.machineLapack), which Armadillo asks for by soname. The library names
   * none of its own.
   */
  static void linkedBlas() {
    test("BLAS and LAPACK are the machine's choice", () -> {
      final List<Path> chosen = new ArrayList<>();
      for (String property : new String[] {"qumo.machineBlas", "qumo.machineLapack"}) {
        chosen.add(Paths.get(System.getProperty(property)).toRealPath().getParent());
      }
      final List<Path> mapped;
      try (Stream<String> maps = Files.lines(Paths.get("/proc/self/maps"))) {
        mapped = maps.filter(line -> line.matches(".*/lib(blas|lapack|openblas|blis)[^/]*$"))
            .map(line -> Paths.get(line.substring(line.indexOf('/'))))
            .distinct()
            .collect(Collectors.toList());
      }
      isTrue(!mapped.isEmpty(), "no BLAS is mapped");
      for (Path file : mapped) {
        isTrue(chosen.contains(file.toRealPath().getParent()), file + " is not of the machine's choice " + chosen);
      }
    });
  }

  /** A setter of one record class. */
  interface Setter<T> {
    void set(T record);
  }

  /** The process's peak resident memory (VmHWM), in kB. */
  static long peakResidentKilobytes() throws Exception {
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith("VmHWM:")) {
        return Long.parseLong(line.replaceAll("[^0-9]", ""));
      }
    }
    throw new AssertionError("no VmHWM in /proc/self/status");
  }

  public static void main(String[] args) throws Exception {
    final Path scratch = Paths.get(args[0]);
    if (Files.exists(scratch)) {
      try (Stream<Path> old = Files.walk(scratch)) {
        for (Path path : old.sorted(java.util.Comparator.reverseOrder()).collect(Collectors.toList())) {
          Files.delete(path);
        }
      }
    }
    Files.createDirectories(scratch);
    algo.InitializeLogging(scratch.resolve("binding.log").toString(), "error");
    linkedBlas();
    lists(scratch);
    arrays();
    records();
    analysers(scratch);
    Check.finish();
  }
}
