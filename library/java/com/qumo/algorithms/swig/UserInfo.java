package com.qumo.algorithms.swig;

/** A message for the user: a short word and an explanation. */
public class UserInfo implements AutoCloseable {
  private long handle;
  private final boolean owned;

  UserInfo(long handle, boolean owned) {
    this.handle = handle;
    this.owned = owned;
  }

  static long handleOf(UserInfo object) {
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
      algoJNI.delete_UserInfo(freed);
    }
  }

  public UserInfo() {
    this(algoJNI.new_UserInfo(), true);
  }

  public void setName(String value) {
    algoJNI.UserInfo_name_set(handle, this, value);
  }

  public String getName() {
    return algoJNI.UserInfo_name_get(handle, this);
  }

  public void setDescription(String value) {
    algoJNI.UserInfo_description_set(handle, this, value);
  }

  public String getDescription() {
    return algoJNI.UserInfo_description_get(handle, this);
  }
}
