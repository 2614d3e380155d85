/*
 * Mirrors a property into its CGI entry; a nil value removes it.
 */
#include "src/QQServices/CGIParamsWrap.h"

void TCParamDic::writeEntry(const char* key, const base::Value& value) {
  if (value.isNil()) {
    removeObjectForKey(base::Value(key));
  } else {
    setObject(value, base::Value(key));
  }
}
