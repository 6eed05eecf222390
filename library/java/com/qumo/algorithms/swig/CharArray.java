package com.qumo.algorithms.swig;

/** A native array of bytes read sign-extended (0xE9 reads as U+FFE9); a value stores its low 8 bits; indices are checked against its count. */
public class CharArray implements AutoCloseable {
  private long handle;
  private final boolean owned;

  CharArray(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(CharArray object) {
    return object == null ? 0 : object.handle;
  }

  /** The native handle; 0 once this owner is closed. */
  public long handle() {
    return handle;
  }

  /** True when closing this object frees it; a view belongs to the object it came from. */
  public boolean isOwner() {
    return owned;
  }

  /** Frees an owned object once; closing a view does nothing. */
  @Override
  public void close() {
    if (owned && handle != 0) {
      final long freed = handle;
      handle = 0;
      algoJNI.delete_CharArray(freed);
    }
  }

  /** `count` elements, all zero. */
  public CharArray(int count) {
    this(algoJNI.new_CharArray(count), true);
  }

  public char getitem(int index) {
    return algoJNI.CharArray_getitem(handle, this, index);
  }

  public void setitem(int index, char value) {
    algoJNI.CharArray_setitem(handle, this, index, value);
  }

  /** The bytes up to the first zero byte (or the end), as UTF-8. */
  public String cast() {
    return algoJNI.CharArray_cast(handle, this);
  }

  /** A new array of the UTF-8 bytes of `text` and a zero byte. */
  public static CharArray frompointer(String text) {
    return new CharArray(algoJNI.CharArray_frompointer(text), true);
  }
}
