/*
 * Supplies the codec's default names as one static constant returned by reference.
 */
#include "src/Libs/JSONCodec/JCCodecNames.h"

const JCCodecNames& JCCodecNames::standard() {
  // formatName is not given here, so it keeps its default "JSON".
  static constexpr JCCodecNames kNames{
      "JCErrorDomain", "JCAtIndexKey",           "JCLineNumberKey",         "JCArray",
      "JCDictionary",  "JCDictionaryEnumerator", "Libs/JSONCodec/JSONCodec"};
  return kNames;
}
