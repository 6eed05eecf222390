package com.qumo.algorithms.tests;

import static com.qumo.algorithms.tests.Check.equal;
import static com.qumo.algorithms.tests.Check.isTrue;
import static com.qumo.algorithms.tests.Check.test;

import com.qumo.algorithms.swig.GaitTrack;
import com.qumo.algorithms.swig.MTBI;
import com.qumo.algorithms.swig.Sample;
import com.qumo.algorithms.swig.SampleVector;
import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;

/**
 * A program that never calls InitializeLogging: the library logs at its
 * default threshold, warnings and errors on the standard output, and nothing
 * else. The library writes to the process's standard output itself, so the
 * program runs its calls in a second virtual machine and reads what that one
 * printed. Run without arguments.
 */
public final class DefaultLoggingTests {
  private DefaultLoggingTests() {}

  static final String CHILD = "child";

  /** Calls that log at every level: debug per head-movement sample, errors from the gait engine. */
  static void useTheLibrary() {
    try (MTBI mtbi = new MTBI(); SampleVector samples = new SampleVector()) {
      mtbi.InitializeState(128, 0, 1, 2, false, false, 60);
      for (int id = 0; id < 3; ++id) {
        try (Sample sample = new Sample()) {
          sample.setMonitorId(id);
          samples.add(sample);
        }
      }
      for (int i = 0; i < 10; ++i) {
        mtbi.ProcessSample(samples);
      }
    }
    try (GaitTrack gait = new GaitTrack(); SampleVector none = new SampleVector()) {
      gait.ProcessSample(none);
      gait.InitializeState(128, 0, 1, -1, -1, -1);
    }
  }

  static String readAll(InputStream stream) throws Exception {
    final ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    stream.transferTo(bytes);
    return bytes.toString(StandardCharsets.UTF_8);
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals(CHILD)) {
      useTheLibrary();
      return;
    }
    test("without InitializeLogging only warnings and errors reach the standard output", () -> {
      final List<String> command = new ArrayList<>();
      command.add(ProcessHandle.current().info().command().get());
      command.add("-Xcheck:jni");
      command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
      command.add("-cp");
      command.add(System.getProperty("java.class.path"));
      command.add(DefaultLoggingTests.class.getName());
      command.add(CHILD);
      final Process child = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
      final String output = readAll(child.getInputStream());
      equal(0, child.waitFor(), "the child's exit status");
      final List<String> lines = Arrays.stream(output.split("\n")).filter(l -> !l.isEmpty())
          .collect(Collectors.toList());
      isTrue(lines.stream().noneMatch(l -> l.contains("is not registered")), "no complaint of the logger:\n" + output);
      isTrue(lines.stream().noneMatch(l -> l.contains(" DEBUG : ") || l.contains(" INFO : ")),
          "no debug or info lines:\n" + output);
      isTrue(lines.stream().anyMatch(
              l -> l.endsWith(" ERROR : InitializeState must be called before samples can be processed")),
          "the gait engine's error line in the configured form:\n" + output);
      isTrue(lines.stream().allMatch(l -> l.contains(" ERROR : ") || l.contains(" WARNING : ")),
          "only warning and error lines:\n" + output);
    });
    Check.finish();
  }
}
