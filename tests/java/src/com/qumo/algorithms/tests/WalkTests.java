package com.qumo.algorithms.tests;

import static com.qumo.algorithms.tests.Check.equal;
import static com.qumo.algorithms.tests.Check.isTrue;
import static com.qumo.algorithms.tests.Check.test;

import com.qumo.algorithms.swig.DoubleArray;
import com.qumo.algorithms.swig.DoublePointer;
import com.qumo.algorithms.swig.DoubleVector;
import com.qumo.algorithms.swig.Feedback;
import com.qumo.algorithms.swig.GaitTrack;
import com.qumo.algorithms.swig.IntVector;
import com.qumo.algorithms.swig.MTBI;
import com.qumo.algorithms.swig.Metric;
import com.qumo.algorithms.swig.MetricVector;
import com.qumo.algorithms.swig.Sample;
import com.qumo.algorithms.swig.SampleVector;
import com.qumo.algorithms.swig.algo;
import java.io.BufferedReader;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.TreeSet;

/**
 * Simulated walks streamed through JNI must give exactly what the C++ engines
 * gave on the same samples (the tables java_walk_tables writes): every entry
 * of every metric bit for bit and in order, and the final status. The feeding
 * thread builds each call's samples through SampleVector and DoubleArray; a
 * second thread polls the feedback meanwhile. Run with the tables' folder.
 */
public final class WalkTests {
  private WalkTests() {}

  /** Every entry per metric: time, value, validity. */
  static class Entries {
    final Map<Integer, List<double[]>> byMetric = new TreeMap<>();
    String statusName = "";
    String statusDescription = "";

    void add(Feedback feedback) {
      final MetricVector metrics = feedback.getMetrics();
      final int count = metrics.size();
      for (int i = 0; i < count; ++i) {
        final Metric metric = metrics.get(i);
        final DoubleVector times = metric.getTimes();
        final DoubleVector values = metric.getValues();
        final IntVector validity = metric.getValidityFlag();
        final List<double[]> rows = byMetric.computeIfAbsent(metric.getId(), id -> new ArrayList<>());
        final int entries = values.size();
        for (int k = 0; k < entries; ++k) {
          rows.add(new double[] {times.get(k), values.get(k), validity.get(k)});
        }
      }
      statusName = feedback.getStatus().getName();
      statusDescription = feedback.getStatus().getDescription();
    }
  }

  static final class Reference extends Entries {
    double seconds;
    int refusals;
  }

  static Reference readReference(Path file) throws IOException {
    final Reference reference = new Reference();
    try (BufferedReader in = Files.newBufferedReader(file, StandardCharsets.UTF_8)) {
      String line;
      while ((line = in.readLine()) != null) {
        final String[] fields = line.split("\t", -1);
        switch (fields[0]) {
          case "seconds":
            reference.seconds = Double.parseDouble(fields[1]);
            break;
          case "refusals":
            reference.refusals = Integer.parseInt(fields[1]);
            break;
          case "status":
            reference.statusName = fields[1];
            reference.statusDescription = fields[2];
            break;
          case "metric": {
            final List<double[]> rows = new ArrayList<>();
            final int count = Integer.parseInt(fields[2]);
            for (int k = 0; k < count; ++k) {
              final String[] numbers = in.readLine().split(" ");
              rows.add(new double[] {number(numbers[0]), number(numbers[1]), number(numbers[2])});
            }
            reference.byMetric.put(Integer.parseInt(fields[1]), rows);
            break;
          }
          default:
            break;  // warnings and errors: a UserInfo list cannot be read from Java
        }
      }
    }
    return reference;
  }

  /** A number as C++ streams write it ("nan", "-inf" included). */
  static double number(String text) {
    switch (text) {
      case "nan":
      case "-nan":
        return Double.NaN;
      case "inf":
        return Double.POSITIVE_INFINITY;
      case "-inf":
        return Double.NEGATIVE_INFINITY;
      default:
        return Double.parseDouble(text);
    }
  }

  /** One line per call: per sensor its identifier and 13 doubles. */
  static double[][] readSamples(Path file) throws IOException {
    final List<double[]> calls = new ArrayList<>();
    try (BufferedReader in = Files.newBufferedReader(file, StandardCharsets.UTF_8)) {
      in.readLine();  // "calls N sensors S"
      String line;
      while ((line = in.readLine()) != null) {
        final String[] fields = line.split(" ");
        final double[] row = new double[fields.length];
        for (int i = 0; i < fields.length; ++i) {
          row[i] = number(fields[i]);
        }
        calls.add(row);
      }
    }
    return calls.toArray(new double[0][]);
  }

  interface Engine {
    int process(SampleVector samples);

    Feedback poll();
  }

  static final class Run {
    final Entries entries = new Entries();
    int refusals;
    double seconds;
  }

  /** Streams every call through the engine while a second thread polls. */
  static Run stream(Engine engine, double[][] calls) throws Exception {
    final int sensors = calls[0].length / 14;
    final Run run = new Run();
    try (SampleVector samples = new SampleVector(); DoubleArray values = new DoubleArray(4)) {
      for (int s = 0; s < sensors; ++s) {
        try (Sample sample = new Sample()) {
          samples.add(sample);
        }
      }
      final Sample[] slots = new Sample[sensors];
      for (int s = 0; s < sensors; ++s) {
        slots[s] = samples.get(s);
      }
      final DoublePointer pointer = values.cast();
      final boolean[] done = {false};
      final Throwable[] pollerFailure = {null};
      final Thread poller = new Thread(() -> {
        try {
          while (true) {
            final boolean last;
            synchronized (done) {
              last = done[0];
            }
            if (last) {
              break;
            }
            try (Feedback feedback = engine.poll()) {
              run.entries.add(feedback);
            }
            Thread.sleep(1);
          }
        } catch (Throwable failure) {
          pollerFailure[0] = failure;
        }
      });
      final long start = System.nanoTime();
      poller.start();
      for (double[] call : calls) {
        for (int s = 0; s < sensors; ++s) {
          final Sample slot = slots[s];
          final int base = 14 * s;
          slot.setMonitorId((int) call[base]);
          for (int k = 0; k < 3; ++k) {
            values.setitem(k, call[base + 1 + k]);
          }
          slot.setAccelerometer(pointer);
          for (int k = 0; k < 3; ++k) {
            values.setitem(k, call[base + 4 + k]);
          }
          slot.setGyroscope(pointer);
          for (int k = 0; k < 3; ++k) {
            values.setitem(k, call[base + 7 + k]);
          }
          slot.setMagnetometer(pointer);
          for (int k = 0; k < 4; ++k) {
            values.setitem(k, call[base + 10 + k]);
          }
          slot.setOrientation(pointer);
        }
        run.refusals += engine.process(samples) != 0 ? 1 : 0;
      }
      synchronized (done) {
        done[0] = true;
      }
      poller.join();
      try (Feedback feedback = engine.poll()) {
        run.entries.add(feedback);
      }
      run.seconds = (System.nanoTime() - start) * 1e-9;
      if (pollerFailure[0] != null) {
        throw new AssertionError("the polling thread failed", pollerFailure[0]);
      }
    }
    return run;
  }

  /** Every entry equal bit for bit (any NaN equal to any), in order, and the same final status. */
  static void same(Reference expected, Run actual) {
    equal(expected.refusals, actual.refusals, "refused calls");
    final TreeSet<Integer> ids = new TreeSet<>(expected.byMetric.keySet());
    ids.addAll(actual.entries.byMetric.keySet());
    for (int id : ids) {
      final List<double[]> want = expected.byMetric.getOrDefault(id, List.of());
      final List<double[]> got = actual.entries.byMetric.getOrDefault(id, List.of());
      equal(want.size(), got.size(), "entries of metric " + id);
      for (int k = 0; k < want.size(); ++k) {
        for (int c = 0; c < 3; ++c) {
          if (Double.doubleToLongBits(want.get(k)[c]) != Double.doubleToLongBits(got.get(k)[c])) {
            throw new AssertionError("metric " + id + " entry " + k + " column " + c + ": expected "
                + want.get(k)[c] + " but was " + got.get(k)[c]);
          }
        }
      }
    }
    equal(expected.statusName, actual.entries.statusName, "status");
    equal(expected.statusDescription, actual.entries.statusDescription, "status text");
  }

  static void timing(String what, int calls, Reference reference, Run run) {
    System.out.printf("%s: %d calls, Java through JNI %.3f s, C++ %.3f s (%.2f x)%n", what, calls, run.seconds,
        reference.seconds, run.seconds / reference.seconds);
  }

  static double firstStep(Map<Integer, List<double[]>> entries) {
    double first = Double.POSITIVE_INFINITY;
    for (int code : new int[] {15, 16}) {  // step durations, left and right
      for (double[] row : entries.getOrDefault(code, List.of())) {
        first = Math.min(first, row[0]);
      }
    }
    return first;
  }

  static GaitTrack gaitEngine() {
    final GaitTrack gait = new GaitTrack();
    equal(0, gait.InitializeState(128, 0, 1, 2, 3, 4), "InitializeState");
    return gait;
  }

  static Engine of(GaitTrack gait) {
    return new Engine() {
      public int process(SampleVector samples) {
        return gait.ProcessSample(samples);
      }

      public Feedback poll() {
        return gait.GetFeedback();
      }
    };
  }

  public static void main(String[] args) throws Exception {
    final Path folder = Paths.get(args[0]);
    algo.InitializeLogging(folder.resolve("walks.log").toString(), "error");
    test("gait walk through JNI", () -> {
      final double[][] calls = readSamples(folder.resolve("gait_walk_samples.txt"));
      final Reference reference = readReference(folder.resolve("gait_walk_reference.txt"));
      final Reference templateReference = readReference(folder.resolve("gait_template_reference.txt"));
      isTrue(firstStep(reference.byMetric) < Double.POSITIVE_INFINITY, "the walk has steps");
      final Path template = folder.resolve("java_walk_template.h5");
      Files.deleteIfExists(template);
      final Run learned;
      try (GaitTrack gait = gaitEngine()) {
        learned = stream(of(gait), calls);
        equal(0, gait.SaveStepTemplate(template.toString()), "SaveStepTemplate");
      }
      timing("gait walk", calls.length, reference, learned);
      same(reference, learned);

      // A second engine with the saved template finds steps from the first stride.
      final Run loaded;
      try (GaitTrack gait = gaitEngine()) {
        equal(0, gait.LoadStepTemplate(template.toString()), "LoadStepTemplate");
        loaded = stream(of(gait), calls);
      }
      same(templateReference, loaded);
      isTrue(firstStep(loaded.entries.byMetric) < firstStep(learned.entries.byMetric),
          "first step with the template at " + firstStep(loaded.entries.byMetric) + " s, learning at "
              + firstStep(learned.entries.byMetric) + " s");
    });
    test("head nodding through JNI", () -> {
      final double[][] calls = readSamples(folder.resolve("mtbi_nod_samples.txt"));
      final Reference reference = readReference(folder.resolve("mtbi_nod_reference.txt"));
      for (int code = 22; code <= 26; ++code) {
        isTrue(!reference.byMetric.getOrDefault(code, List.of()).isEmpty(), "entries of code " + code);
      }
      // Twice: the engine is quick enough for the first run to time the
      // virtual machine's compilation of the feeding code too.
      for (String pass : new String[] {"head nodding", "head nodding again"}) {
        final Run run;
        try (MTBI mtbi = new MTBI()) {
          mtbi.InitializeState(128, 0, 1, 2, false, false, 60.0);
          run = stream(new Engine() {
            public int process(SampleVector samples) {
              mtbi.ProcessSample(samples);
              return 0;
            }

            public Feedback poll() {
              return mtbi.GetFeedback();
            }
          }, calls);
        }
        timing(pass, calls.length, reference, run);
        same(reference, run);
      }
    });
    Check.finish();
  }
}
