package com.qumo.algorithms.swig;

/** A message for the user: a short word and an explanation. */
public class UserInfo extends NativeObject {
  UserInfo(long handle, boolean owned) {
    super(handle, owned);
  }

  @Override
  void delete(long handle) {
    algoJNI.delete_UserInfo(handle);
  }

  public UserInfo() {
    this(algoJNI.new_UserInfo(), true);
  }

  public void setName(String value) {
    algoJNI.UserInfo_name_set(handle(), this, value);
  }

  public String getName() {
    return algoJNI.UserInfo_name_get(handle(), this);
  }

  public void setDescription(String value) {
    algoJNI.UserInfo_description_set(handle(), this, value);
  }

  public String getDescription() {
    return algoJNI.UserInfo_description_get(handle(), this);
  }
}
