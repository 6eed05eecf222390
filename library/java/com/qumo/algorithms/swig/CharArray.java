package com.qumo.algorithms.swig;

/** A native array of bytes read sign-extended (0xE9 reads as U+FFE9); a value stores its low 8 bits; indices are checked against its count. */
public class CharArray extends NativeObject {
  CharArray(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_CharArray(handle);
  }

  /** `count` elements, all zero. */
  public CharArray(int count) {
    this(algoJNI.new_CharArray(count), true);
  }

  public char getitem(int index) {
    return algoJNI.CharArray_getitem(handle(), this, index);
  }

  public void setitem(int index, char value) {
    algoJNI.CharArray_setitem(handle(), this, index, value);
  }

  /** The bytes up to the first zero byte (or the end), as UTF-8. */
  public String cast() {
    // The native method reads the null array as the null string; a closed
    // array raises here as every other call on a closed object does.
    if (handle() == 0) {
      throw new NullPointerException("CharArray handle is null");
    }
    return algoJNI.CharArray_cast(handle(), this);
  }

  /** A new array of the UTF-8 bytes of `text` and a zero byte. */
  public static CharArray frompointer(String text) {
    return new CharArray(algoJNI.CharArray_frompointer(text), true);
  }
}
