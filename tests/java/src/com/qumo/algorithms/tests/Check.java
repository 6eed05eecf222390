package com.qumo.algorithms.tests;

import java.util.Objects;

/** A plain test runner: named cases, each passing or failing on its own. */
final class Check {
  interface Body {
    void run() throws Exception;
  }

  private static int failures = 0;
  private static int cases = 0;

  private Check() {}

  static void test(String name, Body body) {
    ++cases;
    try {
      body.run();
      System.out.println("PASS " + name);
    } catch (Throwable failure) {
      ++failures;
      System.out.println("FAIL " + name + ": " + failure);
      failure.printStackTrace(System.out);
    }
  }

  static void equal(Object expected, Object actual, String what) {
    if (!Objects.equals(expected, actual)) {
      throw new AssertionError(what + ": expected <" + expected + "> but was <" + actual + ">");
    }
  }

  static void isTrue(boolean condition, String what) {
    if (!condition) {
      throw new AssertionError(what);
    }
  }

  /** Runs `body` and requires exactly an exception of `type` (with `message`, unless null). */
  static <T extends Throwable> T raises(Class<T> type, String message, Body body) {
    try {
      body.run();
    } catch (Throwable raised) {
      if (raised.getClass() != type) {
        throw new AssertionError("expected " + type.getName() + " but got " + raised, raised);
      }
      if (message != null && !message.equals(raised.getMessage())) {
        throw new AssertionError("expected message <" + message + "> but was <" + raised.getMessage() + ">");
      }
      return type.cast(raised);
    }
    throw new AssertionError("expected " + type.getName() + " but nothing was raised");
  }

  /** Ends the run: status 1 when a case failed. */
  static void finish() {
    System.out.println(cases - failures + " of " + cases + " cases passed");
    System.exit(failures == 0 ? 0 : 1);
  }
}
