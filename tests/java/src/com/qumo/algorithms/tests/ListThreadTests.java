package com.qumo.algorithms.tests;

import static com.qumo.algorithms.tests.Check.equal;
import static com.qumo.algorithms.tests.Check.isTrue;
import static com.qumo.algorithms.tests.Check.test;

import com.qumo.algorithms.swig.GaitTrack;
import com.qumo.algorithms.swig.algo;
import com.qumo.algorithms.swig.algoJNI;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.ConcurrentLinkedQueue;

/**
 * One list misused by several threads at once: every operation of the list,
 * element views read and written meanwhile, and the gait engine reading the
 * sample list while it changes. The results may interleave, but the virtual
 * machine must survive, every failure must be a Java exception of the list's
 * own rules, and the list must be whole afterwards. Run with a scratch folder
 * as the only argument.
 */
public final class ListThreadTests {
  private ListThreadTests() {}

  static final int THREADS = 4;
  static final int CALLS = 20000;

  /** Something done with the element at an index, through its view. */
  interface ElementUse {
    void run(long list, int index);
  }

  /** The element uses of the three handle classes. */
  static Map<String, ElementUse> elementUses() {
    return Map.of(
        "SampleVector", (list, index) -> {
          final long sample = algoJNI.SampleVector_doGet(list, null, index);
          algoJNI.Sample_monitorId_set(sample, null, index);
          algoJNI.Sample_monitorId_get(sample, null);
          final long field = algoJNI.DoubleArray_frompointer(algoJNI.Sample_gyroscope_get(sample, null));
          algoJNI.DoubleArray_setitem(field, null, 2, 0.5);
        },
        "MetricVector", (list, index) -> {
          final long metric = algoJNI.MetricVector_doGet(list, null, index);
          algoJNI.Metric_name_set(metric, null, "Turn");
          algoJNI.DoubleVector_doAdd__SWIG_0(algoJNI.Metric_values_get(metric, null), null, 1.0);
          algoJNI.DoubleVector_doSize(algoJNI.Metric_values_get(metric, null), null);
        },
        "DoubleVectorVector", (list, index) -> {
          final long inner = algoJNI.DoubleVectorVector_doGet(list, null, index);
          algoJNI.DoubleVector_doAdd__SWIG_0(inner, null, 2.0);
          algoJNI.DoubleVector_doGet(inner, null, 0);
        });
  }

  /**
   * Runs `CALLS` random operations on `list` on each of `THREADS` threads,
   * `use` among them; returns the failures other than the list's own rules.
   */
  static List<Throwable> hammer(BindingTests.ListApi api, long list, ElementUse use) throws InterruptedException {
    final ConcurrentLinkedQueue<Throwable> unexpected = new ConcurrentLinkedQueue<>();
    final List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < THREADS; ++t) {
      final Random random = new Random(t);
      threads.add(new Thread(() -> {
        for (int call = 0; call < CALLS; ++call) {
          final int index = random.nextInt(8);
          try {
            final int operation = random.nextInt(use == null ? 12 : 14);
            if (operation <= 1) {
              api.add(list);
            } else if (operation == 2) {
              api.insert(list, index);
            } else if (operation == 3) {
              api.remove(list, index);
            } else if (operation == 4) {
              api.set(list, index);
            } else if (operation == 5) {
              api.get(list, index);
            } else if (operation == 6) {
              api.size(list);
            } else if (operation == 7) {
              api.isEmpty(list);
            } else if (operation == 8) {
              api.capacity(list);
            } else if (operation == 9) {
              api.reserve(list, index * 4);
            } else if (operation == 10) {
              api.removeRange(list, 0, index / 2);
            } else if (operation == 11) {
              // Seldom, or the list would stay nearly empty.
              if (random.nextInt(16) == 0) {
                api.clear(list);
              }
            } else {
              use.run(list, index);
            }
          } catch (IndexOutOfBoundsException | IllegalArgumentException expected) {
            // An index that another thread's change made stale, or a view it killed.
          } catch (Throwable other) {
            unexpected.add(other);
          }
        }
      }));
    }
    for (Thread thread : threads) {
      thread.start();
    }
    for (Thread thread : threads) {
      thread.join();
    }
    return new ArrayList<>(unexpected);
  }

  public static void main(String[] args) throws Exception {
    // The engine's refusals of the changing list go to a file, not the console.
    final Path scratch = Files.createDirectories(Paths.get(args[0]));
    algo.InitializeLogging(scratch.resolve("threads.log").toString(), "error");
    final long sample = algoJNI.new_Sample();
    final long metric = algoJNI.new_Metric();
    final long doubles = algoJNI.new_DoubleVector__SWIG_2(2, 0.25);
    final Map<String, ElementUse> uses = elementUses();
    for (BindingTests.ListApi api : BindingTests.listApis(sample, metric, doubles)) {
      test(api.name + " used by " + THREADS + " threads at once", () -> {
        final long list = api.withElements(4);
        final List<Throwable> unexpected = hammer(api, list, uses.get(api.name));
        equal(List.of(), unexpected, "failures other than the list's own rules");
        final int size = api.size(list);
        isTrue(size >= 0 && api.capacity(list) >= size, "size " + size + " within the capacity");
        for (int i = 0; i < size; ++i) {
          api.get(list, i);
        }
        api.delete(list);
      });
    }
    test("the gait engine reads a sample list that other threads change", () -> {
      try (GaitTrack gait = new GaitTrack()) {
        equal(0, gait.InitializeState(128, 0, 1, -1, -1, -1), "initialised");
        final BindingTests.ListApi samples = BindingTests.listApis(sample, metric, doubles).stream()
            .filter(api -> api.name.equals("SampleVector")).findFirst().get();
        final long list = samples.withElements(2);
        final ElementUse feed = (l, index) -> algoJNI.GaitTrack_ProcessSample(gait.handle(), gait, l, null);
        equal(List.of(), hammer(samples, list, feed), "failures other than the list's own rules");
        samples.delete(list);
      }
    });
    algoJNI.delete_Sample(sample);
    algoJNI.delete_Metric(metric);
    algoJNI.delete_DoubleVector(doubles);
    Check.finish();
  }
}
