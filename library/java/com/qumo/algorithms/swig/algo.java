package com.qumo.algorithms.swig;

/** The library's free functions. */
public final class algo {
  private algo() {}

  /** The display text of a real-time metric code; "Unknown" outside 0 to 26. */
  public static String RTMetricCodeToStr(int code) {
    return algoJNI.RTMetricCodeToStr(code);
  }

  /** Logs to `logFilePath` (standard output when empty) at "debug", "info", "warn" or "error". */
  public static int InitializeLogging(String logFilePath, String logLevel) {
    return algoJNI.InitializeLogging(logFilePath, logLevel);
  }
}
