#pragma once
// The names under which one copy of the JSON codec presents itself: its error domain and user-info
// keys, the class names in exception texts, the source path in internal-error messages, and the
// word for the format in its message texts ("Unable to parse JSON.").
//
// The codec's code is written once; a component that carries the codec under its own names passes
// its own JCCodecNames to JSONDecoder and JCSerializer. The object must outlive every decoder,
// serializer and container made with it (in practice: a constant with static storage).

struct JCCodecNames {
  const char* errorDomain;
  const char* atIndexKey;     // user-info key of the byte index of a parse error
  const char* lineNumberKey;  // user-info key of the line number of a parse error
  const char* arrayClassName;
  const char* dictionaryClassName;
  const char* enumeratorClassName;
  const char* sourcePath;  // named in internal-error messages
  const char* formatName = "JSON";

  // The codec's own names: "JCErrorDomain", "JCArray", "JCDictionary", ...
  static const JCCodecNames& standard();
};
