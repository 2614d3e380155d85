/*
 * Keeps the QQ kit's shared state on named system pasteboards, for the client to read: app
 * registration records and ad items as arrays of per-element archives, and the outgoing API
 * message and its large data as single archived objects. QQPasteboardMgr caches one
 * QQObjectPasteboard or QQArrayPasteboard per name. QQDataArray holds each element as its own
 * archive and decodes them lazily, within a byte budget taken from the stored input.
 * QQApiDatastore is a lazily made main-thread singleton: its calls reach the boards through the
 * manager, and it records pending share answers in AnswerWaits. Both singletons are dropped
 * together by QQApiDatastore::resetForTesting.
 */
#include "src/QQApi/QQApiDatastore.h"

#include <unordered_map>

#include "platform/base/format.h"
#include "platform/base/read_budget.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/shared_instance.h"
#include "src/Libs/AnswerWaits/AnswerWaits.h"
#include "src/QQApi/QQApiErrors.h"
#include "src/QQApi/QQApiObjectCoder.h"
#include "src/QQApi/QQOpenApiUtility.h"
#include "src/QQServices/TCDataReport.h"

namespace {

// Made on first instance() call and dropped by resetForTesting, so the next call builds a fresh
// one.
constinit base::SharedInstance<QQPasteboardMgr> gManager;
constinit base::SharedInstance<QQApiDatastore> gDatastore;

// A missing key or a non-string value both read as no text.
QQText textFor(base::KeyedUnarchiver& c, const char* key) {
  base::Value v = c.decodeObjectForKey(key);
  if (!v.isString()) return std::nullopt;
  return v.str();
}

// Absent text writes no key at all, so textFor reads it back as absent.
void encodeText(base::KeyedArchiver& c, const QQText& text, const char* key) {
  if (text) c.encodeObject(base::Value(*text), key);
}

// Removes `type` (and what is said of its writer beside it) from the pasteboard's items, leaving the
// other types (the user's text on the general pasteboard) as they are.
void removeType(device::Pasteboard& board, const std::string& type) {
  auto items = board.items();
  bool changed = false;
  for (auto it = items.begin(); it != items.end();) {
    if (it->erase(type)) changed = true;
    if (it->erase(qqSenderType(type))) changed = true;
    // An item left with no types after the erases is dropped; otherwise the loop moves to the next
    // item.
    it = it->empty() ? items.erase(it) : it + 1;
  }
  // The board is written back only when something was erased, so a board without the type is left
  // untouched.
  if (changed) board.setItems(std::move(items));
}

// Replaces the board's items by the object's archive under `type` and, when given, its writer beside
// it; nil (or an object that cannot be archived) removes both.
void putObject(device::Pasteboard& board, const std::string& type, const base::Value& object,
               const std::optional<std::string>& sender) {
  // A nil object is turned into a failure here so that it takes the same removal path as an
  // archive that fails.
  auto data =
      object.isNil() ? base::ErrorOr<base::Data>(qqApiError(kQQApiNoData)) : QQApiArchive::encode(object);
  if (!data) return removeType(board, type);
  device::Pasteboard::Item item{{type, base::Value(*data)}};
  // The sender goes in the same item, under qqSenderType(type), which is where sender() looks for
  // it.
  if (sender) item.emplace(qqSenderType(type), base::Value(*sender));
  board.setItems({std::move(item)});
}

// The archive of a value; the null object when it cannot be archived.
base::Value archiveOrNull(const base::Value& object) {
  auto data = QQApiArchive::encode(object);
  // A null value rather than nil, so the caller still gets one entry for each object it passed.
  return data ? base::Value(*data) : base::Value::null();
}

}  // namespace

// ---- QQPluginMetadata ---------------------------------------------------------------------------

QQPluginMetadata::QQPluginMetadata() {
  LW_DCHECK_MAIN_THREAD();
  // The archive classes are registered before any record is encoded or decoded.
  QQApiArchive::registerClasses();
}

void QQPluginMetadata::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  // The version is written first; initWithCoder reads no other field when it is below 1.
  c.encodeInteger(ApiVersion, "ApiVersion");
  encodeText(c, scheme, "scheme");
  encodeText(c, displayName, "displayName");
  encodeText(c, bundleIdentifier, "bundleIdentifier");
  encodeText(c, version, "version");
  auto icons = base::Dictionary::create();
  // Each icon is stored as an entry in a dictionary, keyed by its file name with its bytes as the
  // value.
  for (const auto& [name, bytes] : iconFiles) icons->setObject(base::Value(bytes), base::Value(name));
  c.encodeObject(base::Value::fromDictionary(icons->copy()), "iconFiles");
}

std::shared_ptr<QQPluginMetadata> QQPluginMetadata::initWithCoder(base::KeyedUnarchiver& c) {
  LW_DCHECK_MAIN_THREAD();
  auto m = std::make_shared<QQPluginMetadata>();
  m->ApiVersion = static_cast<int32_t>(c.decodeIntegerForKey("ApiVersion"));
  // A version below 1 returns a record that carries only ApiVersion, with no texts or icons.
  if (m->ApiVersion < 1) return m;
  m->scheme = textFor(c, "scheme");
  m->displayName = textFor(c, "displayName");
  m->bundleIdentifier = textFor(c, "bundleIdentifier");
  m->version = textFor(c, "version");
  // The names are copied, counted in the read's budget: many records may name one dictionary. The
  // bytes are shared.
  base::Value icons = c.decodeObjectForKey("iconFiles");
  if (const base::Dictionary* d = icons.dictionary()) {
    d->enumerate([&](const base::Value& name, const base::Value& bytes) {
      // Entries that are not a string name mapped to data are skipped without counting against the
      // budget.
      if (!name.isString() || !bytes.isData()) return true;
      // Once the budget is spent, enumeration stops; the icons read so far are kept.
      if (!c.countCopied(name.stringView().size())) return false;
      m->iconFiles.emplace(name.str(), bytes.data());
      return true;
    });
  }
  return m;
}

std::string QQPluginMetadata::description() const {
  LW_DCHECK_MAIN_THREAD();
  auto text = [](const QQText& t) { return t ? base::Value(*t) : base::Value(); };
  std::string s = base::format("ApiVersion: %d\n", ApiVersion);
  s += base::format("scheme: %@\n", text(scheme));
  s += base::format("displayName: %@\n", text(displayName));
  s += base::format("bundleIdentifier: %@\n", text(bundleIdentifier));
  s += base::format("version: %@\n", text(version));
  s += "iconFiles:\n{\n";
  for (const auto& [name, bytes] : iconFiles)
    s += base::format("iconname: %@\niconsize: %d\n", name, static_cast<int>(bytes.size()));
  return s + "}";
}

// ---- QQDataArray --------------------------------------------------------------------------------

QQDataArray::QQDataArray() {
  LW_DCHECK_MAIN_THREAD();
  QQApiArchive::registerClasses();
  // Four archives are reserved up front for the array.
  dataArray.reserve(4);
}

std::shared_ptr<QQDataArray> QQDataArray::arrayWithObjectArray(const std::vector<base::Value>& objects) {
  LW_DCHECK_MAIN_THREAD();
  auto a = std::make_shared<QQDataArray>();
  // An object that cannot be archived becomes a null entry, so the positions match `objects`.
  for (const auto& o : objects) a->add(archiveOrNull(o));
  return a;
}

void QQDataArray::add(const base::Value& archive) {
  // Every archive added enlarges the budget objectArray() allows when it reads the elements back.
  budgetBytes_ += archive.data().size();
  dataArray.push_back(archive);
}

void QQDataArray::encodeWithCoder(base::KeyedArchiver& c) const {
  LW_DCHECK_MAIN_THREAD();
  c.encodeObject(base::Value::fromArray(base::Array::create(dataArray, true)), "array");
}

std::shared_ptr<QQDataArray> QQDataArray::initWithCoder(base::KeyedUnarchiver& c) {
  LW_DCHECK_MAIN_THREAD();
  auto a = std::make_shared<QQDataArray>();
  // A decoded array starts its budget at the size of the whole archive it was read from.
  a->budgetBytes_ = c.inputBytes();
  base::Value array = c.decodeObjectForKey("array");
  if (const base::Array* items = array.array()) {
    for (size_t i = 0; i < items->count(); ++i) {
      const base::Value& item = items->objectAtIndex(i);
      // Items that are neither data nor null are dropped, so later positions move up by one for
      // each one dropped.
      if (item.isData() || item.isNull()) a->dataArray.push_back(item);
    }
  }
  return a;
}

namespace {

size_t textBytes(const QQText& text) {
  return text ? text->size() : 0;
}

// An element read once, as another entry of its own: the elements are the app's to change, and a
// list that writes equal archives once hands one archive to several entries. Its texts are copied
// (counted in `budget`), its bytes shared; nil past the budget, or for what is not an element.
base::Value ownElement(const base::Value& read, base::ReadBudget& budget) {
  // The charge is an estimate: the record's size plus its texts, and for each icon its name, its
  // data handle and four pointers.
  if (auto record = read.as<QQPluginMetadata>()) {
    size_t bytes = sizeof(QQPluginMetadata) + textBytes(record->scheme) + textBytes(record->displayName) +
                   textBytes(record->bundleIdentifier) + textBytes(record->version);
    for (const auto& [name, icon] : record->iconFiles)
      bytes += name.size() + sizeof(icon) + 4 * sizeof(void*);
    // Past the budget, the entry becomes nil, which objectArray turns into null.
    if (!budget.build(bytes)) return base::Value();
    return base::Value(std::make_shared<QQPluginMetadata>(*record));
  }
  if (auto item = read.as<QQApiAdItem>()) {
    const size_t bytes =
        sizeof(QQApiAdItem) + textBytes(item->title) + textBytes(item->description) + textBytes(item->target);
    if (!budget.build(bytes)) return base::Value();
    return base::Value(std::make_shared<QQApiAdItem>(*item));
  }
  return base::Value();
}

}  // namespace

std::vector<base::Value> QQDataArray::objectArray() const {
  LW_DCHECK_MAIN_THREAD();
  std::vector<base::Value> objects;
  objects.reserve(dataArray.size());
  // The budget is shared by every decode and copy in this call, so one oversized archive can leave
  // later entries null.
  base::ReadBudget budget(budgetBytes_);
  // Elements an archive holds once share their bytes: one read for each, by the bytes' storage, and
  // each further entry of those bytes an element of its own made from that read. Bytes that read as
  // no element are null for every entry that names them.
  std::unordered_map<const char*, base::Value> readOf;
  for (const auto& item : dataArray) {
    base::Value object;
    if (item.isData()) {
      // Entries are keyed by the address of their bytes, so only entries that share one storage
      // land on the same key.
      auto [it, fresh] = readOf.try_emplace(item.data().view().data());
      if (fresh) {
        auto read = QQApiArchive::decode(item.data(), QQApiArchive::elementClasses(), &budget);
        // A read that fails or gives any other class leaves the slot nil, so this entry and every
        // later one with the same bytes come out null.
        if (read && (read->as<QQPluginMetadata>() || read->as<QQApiAdItem>())) it->second = *read;
        object = it->second;
      } else if (!it->second.isNil()) {
        // The first entry got the read itself; each repeat gets its own copy, charged to the same
        // budget.
        object = ownElement(it->second, budget);
      }
    }
    // Each stored entry yields exactly one output, with null standing in for anything that did not
    // read.
    objects.push_back(object.isNil() ? base::Value::null() : object);
  }
  return objects;
}

void QQDataArray::addObject(const base::Value& object) {
  LW_DCHECK_MAIN_THREAD();
  // A nil object is ignored, leaving the array unchanged.
  if (object.isNil()) return;
  add(archiveOrNull(object));
}

bool QQDataArray::replaceObjectAtIndex(long index, const base::Value& object) {
  LW_DCHECK_MAIN_THREAD();
  // A nil object or an out-of-range index returns false with nothing changed.
  if (object.isNil() || index < 0 || static_cast<size_t>(index) >= dataArray.size()) return false;
  dataArray[static_cast<size_t>(index)] = archiveOrNull(object);
  // The budget only grows; the replaced archive's size is not subtracted.
  budgetBytes_ += dataArray[static_cast<size_t>(index)].data().size();
  return true;
}

bool QQDataArray::removeObjectAtIndex(long index) {
  LW_DCHECK_MAIN_THREAD();
  if (index < 0 || static_cast<size_t>(index) >= dataArray.size()) return false;
  // Removing an entry leaves the budget as it was.
  dataArray.erase(dataArray.begin() + index);
  return true;
}

// ---- Pasteboards --------------------------------------------------------------------------------

QQPasteboard::QQPasteboard(std::string name) : name_(std::move(name)) {
  LW_DCHECK_MAIN_THREAD();
  QQApiArchive::registerClasses();
}

std::shared_ptr<device::Pasteboard> QQPasteboard::board() const {
  auto b = device::Pasteboard::withName(name_, true);
  // The named board is made persistent every time it is fetched and found not to be.
  if (b && !b->isPersistent()) b->setPersistent(true);
  return b;
}

std::optional<base::Data> QQPasteboard::storedData() const {
  auto b = board();
  // Nullopt both when the board cannot be had and when it holds no data of this type.
  return b ? b->dataForType(name_) : std::nullopt;
}

void QQPasteboard::store(const base::Data& data) const {
  if (auto b = board()) b->setData(data, name_);
}

void QQPasteboard::clear() {
  LW_DCHECK_MAIN_THREAD();
  // The type is removed from the named board and from the general pasteboard alike, so an object
  // stored on either is gone.
  if (auto b = board()) removeType(*b, name_);
  removeType(*device::Pasteboard::general(), name_);
}

void QQObjectPasteboard::setObject(const base::Value& object, const std::optional<std::string>& sender) {
  LW_DCHECK_MAIN_THREAD();
  if (auto b = board()) putObject(*b, name(), object, sender);
}

void QQObjectPasteboard::setObjectByGeneralPastboard(const base::Value& object,
                                                     const std::optional<std::string>& sender) {
  LW_DCHECK_MAIN_THREAD();
  putObject(*device::Pasteboard::general(), name(), object, sender);
}

std::optional<std::string> QQObjectPasteboard::sender() const {
  LW_DCHECK_MAIN_THREAD();
  auto b = board();
  // Beside the archive object() reads: in the first item.
  base::Value said = b ? b->valueForType(qqSenderType(name())) : base::Value();
  if (!said.isString()) return std::nullopt;
  return said.str();
}

base::Value QQObjectPasteboard::object() const {
  LW_DCHECK_MAIN_THREAD();
  auto data = storedData();
  if (!data) return {};
  // An archive that fails to decode reads as nil, just as missing data does.
  return QQApiArchive::decode(*data, QQApiArchive::objectClasses()).valueOr(base::Value());
}

base::Value QQObjectPasteboard::objectFromGeneralPastboard() const {
  LW_DCHECK_MAIN_THREAD();
  auto data = device::Pasteboard::general()->dataForType(name());
  if (!data) return {};
  return QQApiArchive::decode(*data, QQApiArchive::objectClasses()).valueOr(base::Value());
}

base::ErrorOr<std::shared_ptr<QQDataArray>> QQArrayPasteboard::storedArray() const {
  auto data = storedData();
  // Missing data and an archive of some other class give distinct errors, while a failed decode
  // passes its own error through.
  if (!data) return qqApiError(kQQApiNoData);
  base::Value root = BASE_TRY(QQApiArchive::decode(*data, QQApiArchive::arrayClasses()));
  auto array = root.as<QQDataArray>();
  if (!array) return qqApiError(kQQApiArchiveWrongKind);
  return array;
}

void QQArrayPasteboard::addObject(const base::Value& object) {
  LW_DCHECK_MAIN_THREAD();
  if (object.isNil()) return;
  // Any failing read, including stored data of the wrong kind, starts a new empty array, and the
  // store that follows overwrites what was there.
  auto array = storedArray().valueOr(std::make_shared<QQDataArray>());
  array->addObject(object);
  if (auto data = QQApiArchive::encode(base::Value(array))) store(*data);
}

int32_t QQArrayPasteboard::removeObjectAtIndex(size_t index) {
  LW_DCHECK_MAIN_THREAD();
  auto array = storedArray();
  // Returns -1 for a missing array, an out-of-range index or a failed encode; in each case the
  // stored data is left as it was.
  if (!array || !(*array)->removeObjectAtIndex(static_cast<long>(index))) return -1;
  auto data = QQApiArchive::encode(base::Value(*array));
  if (!data) return -1;
  store(*data);
  return 0;
}

void QQArrayPasteboard::replaceObjectAtIndex(size_t index, const base::Value& object) {
  LW_DCHECK_MAIN_THREAD();
  if (object.isNil()) return;
  auto array = storedArray();
  // A missing or empty array is left as it is, whatever the index.
  if (!array || (*array)->count() == 0) return;
  if (!(*array)->replaceObjectAtIndex(static_cast<long>(index), object)) return;
  if (auto data = QQApiArchive::encode(base::Value(*array))) store(*data);
}

std::optional<std::vector<base::Value>> QQArrayPasteboard::objectArray() const {
  LW_DCHECK_MAIN_THREAD();
  auto array = storedArray();
  if (!array) return std::nullopt;
  return (*array)->objectArray();
}

std::shared_ptr<QQPasteboardMgr> QQPasteboardMgr::instance() {
  LW_DCHECK_MAIN_THREAD();
  // The factory runs only when no instance is held: on the first call, and on the first call after
  // resetForTesting.
  return gManager.get([] {
    auto m = std::make_shared<QQPasteboardMgr>();
    m->boards_.reserve(2);
    return m;
  });
}

void QQPasteboardMgr::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gManager.reset();
}

namespace {

template <class Board>
std::shared_ptr<Board> boardNamed(std::vector<std::shared_ptr<QQPasteboard>>& boards,
                                  const std::string& name) {
  // An empty name gets no board and is not cached.
  if (name.empty()) return nullptr;
  for (const auto& b : boards)
    if (b->name() == name) return std::dynamic_pointer_cast<Board>(b);
  // An unknown name is created and cached, so later calls share the same object.
  auto made = std::make_shared<Board>(name);
  boards.push_back(made);
  return made;
}

}  // namespace

std::shared_ptr<QQObjectPasteboard> QQPasteboardMgr::getObjectPasteboardByName(const std::string& name) {
  LW_DCHECK_MAIN_THREAD();
  return boardNamed<QQObjectPasteboard>(boards_, name);
}

std::shared_ptr<QQArrayPasteboard> QQPasteboardMgr::getArrayPasteboardByName(const std::string& name) {
  LW_DCHECK_MAIN_THREAD();
  return boardNamed<QQArrayPasteboard>(boards_, name);
}

// ---- QQApiDatastore -----------------------------------------------------------------------------

std::shared_ptr<QQApiDatastore> QQApiDatastore::instance() {
  LW_DCHECK_MAIN_THREAD();
  return gDatastore.get([] {
    // The reports name the app and user registered here.
    TCDataReport::setRegisteredIdsSource([]() -> TCRegisteredIds {
      auto store = gDatastore.peek();
      if (!store) return {};
      return {store->appId, store->openId};
    });
    return std::make_shared<QQApiDatastore>();
  });
}

namespace {

// The Page road and any value not listed fall through to the page kind.
std::string_view waitKind(QQAnswerRoad road) {
  switch (road) {
    case QQAnswerRoad::Client:
      return "qq.share.client";
    case QQAnswerRoad::Web:
      return "qq.share.web";
    case QQAnswerRoad::Page:
      break;
  }
  return "qq.share.page";
}

}  // namespace

std::string QQApiDatastore::noteAnswerWaiting(QQAnswerRoad road,
                                              const std::shared_ptr<base::Dictionary>& standsFor) {
  LW_DCHECK_MAIN_THREAD();
  // The client answers only while it is in front; a browser's or the kit's page, whenever it is done.
  return AnswerWaits::begin(
      waitKind(road), kAnswerWaitLifetime, std::nullopt,
      road == QQAnswerRoad::Client ? AnswerWaits::Ends::OnReturnToTheApp : AnswerWaits::Ends::ByItsRoad,
      standsFor ? base::Value(standsFor) : base::Value());
}

bool QQApiDatastore::takeWaitingAnswer(QQAnswerRoad road, std::optional<std::string_view> token) {
  LW_DCHECK_MAIN_THREAD();
  return AnswerWaits::take(waitKind(road), token);
}

std::optional<base::Value> QQApiDatastore::takeAnswerStandingFor(QQAnswerRoad road,
                                                                 std::optional<std::string_view> token) {
  LW_DCHECK_MAIN_THREAD();
  return AnswerWaits::takeStandingFor(waitKind(road), token);
}

void QQApiDatastore::endWaitingAnswer(QQAnswerRoad road) {
  LW_DCHECK_MAIN_THREAD();
  AnswerWaits::end(waitKind(road));
}

void QQApiDatastore::resetForTesting() {
  LW_DCHECK_MAIN_THREAD();
  gDatastore.reset();
  // The pasteboard manager is reset as well, so both singletons start afresh together.
  QQPasteboardMgr::resetForTesting();
}

int32_t QQApiDatastore::registerWithMetadata(const std::shared_ptr<QQPluginMetadata>& metadata) {
  LW_DCHECK_MAIN_THREAD();
  // Returns -1 only when there is no record or no board; otherwise 0, even if the replace or add
  // stores nothing.
  if (!metadata) return -1;
  auto board = QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQRegisterAppPluginPasteboard);
  if (!board) return -1;
  if (auto records = board->objectArray()) {
    for (size_t i = 0; i < records->size(); ++i) {
      auto record = (*records)[i].as<QQPluginMetadata>();
      // The first record with an equal bundle identifier is replaced in place: with [A(com.x),
      // B(com.y)] stored, registering com.y overwrites index 1. Two records without an identifier
      // count as equal.
      if (record && record->bundleIdentifier == metadata->bundleIdentifier) {
        board->replaceObjectAtIndex(i, base::Value(metadata));
        return 0;
      }
    }
  }
  // With no match, or nothing readable stored, the record is appended.
  board->addObject(base::Value(metadata));
  return 0;
}

std::vector<std::shared_ptr<QQPluginMetadata>> QQApiDatastore::getPluginMetadataArray() {
  LW_DCHECK_MAIN_THREAD();
  std::vector<std::shared_ptr<QQPluginMetadata>> records;
  auto board = QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQRegisterAppPluginPasteboard);
  if (!board) return records;
  // A board that is missing or unreadable yields an empty list, and elements that read as null are
  // skipped.
  for (const auto& v : board->objectArray().value_or(std::vector<base::Value>{}))
    if (auto record = v.as<QQPluginMetadata>()) records.push_back(record);
  return records;
}

int32_t QQApiDatastore::setAdItemArray(
    const std::optional<std::vector<std::shared_ptr<QQApiAdItem>>>& items) {
  LW_DCHECK_MAIN_THREAD();
  auto board = QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQAdItemsPasteboard);
  if (!board) return -1;
  // Clearing first means the old items never survive: a nullopt or empty list leaves the board
  // empty, and null items are skipped.
  board->clear();
  if (items)
    for (const auto& item : *items)
      if (item) board->addObject(base::Value(item));
  return 0;
}

std::optional<std::vector<std::shared_ptr<QQApiAdItem>>> QQApiDatastore::getAdItemArray() {
  LW_DCHECK_MAIN_THREAD();
  auto board = QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQAdItemsPasteboard);
  if (!board) return std::nullopt;
  auto stored = board->objectArray();
  // Nothing stored gives nullopt, while a stored array holding no ad items gives an empty vector.
  if (!stored) return std::nullopt;
  std::vector<std::shared_ptr<QQApiAdItem>> items;
  for (const auto& v : *stored)
    if (auto item = v.as<QQApiAdItem>()) items.push_back(item);
  return items;
}

int32_t QQApiDatastore::setApiMessage(const std::shared_ptr<QQApiMessage>& message) {
  LW_DCHECK_MAIN_THREAD();
  auto board = QQPasteboardMgr::instance()->getObjectPasteboardByName(kQQApiMessagePasteboard);
  if (!board) return -1;
  // A null message clears the board and still counts as success.
  if (!message) {
    board->clear();
    return 0;
  }
  board->setObject(base::Value(message));
  return 0;
}

std::shared_ptr<QQApiMessage> QQApiDatastore::getApiMessage() {
  LW_DCHECK_MAIN_THREAD();
  auto board = QQPasteboardMgr::instance()->getObjectPasteboardByName(kQQApiMessagePasteboard);
  return board ? board->object().as<QQApiMessage>() : nullptr;
}

int32_t QQApiDatastore::clearApiMessage() {
  LW_DCHECK_MAIN_THREAD();
  return setApiMessage(nullptr);
}

int32_t QQApiDatastore::setApiLargeData(const std::shared_ptr<base::Dictionary>& data) {
  LW_DCHECK_MAIN_THREAD();
  auto board = QQPasteboardMgr::instance()->getObjectPasteboardByName(kQQApiLargeDataPasteboard);
  if (!board) return -1;
  if (!data) {
    board->clear();
    return 0;
  }
  // Said to be the app's, so that it is never read back as what the client left for the app.
  base::Value value = base::Value::fromDictionary(data);
  if (isQQSupportApiGeneralPastboard()) {
    board->setObjectByGeneralPastboard(value, std::string(kQQSenderApp));
  } else {
    board->setObject(value, std::string(kQQSenderApp));
  }
  return 0;
}

std::shared_ptr<base::Dictionary> QQApiDatastore::getApiLargeData() {
  LW_DCHECK_MAIN_THREAD();
  auto board = QQPasteboardMgr::instance()->getObjectPasteboardByName(kQQApiLargeDataPasteboard);
  // Reads only the named board; data written to the general pasteboard is read by
  // getApiLargeDataByGeneralPastboard.
  return board ? board->object().dictionaryPtr() : nullptr;
}

std::shared_ptr<base::Dictionary> QQApiDatastore::getClientLargeData() {
  LW_DCHECK_MAIN_THREAD();
  auto board = QQPasteboardMgr::instance()->getObjectPasteboardByName(kQQApiLargeDataPasteboard);
  // Whatever an app wrote there (this app's last share among them) is not the client's.
  if (!board || board->sender()) return nullptr;
  return board->object().dictionaryPtr();
}

std::shared_ptr<base::Dictionary> QQApiDatastore::getApiLargeDataByGeneralPastboard() {
  LW_DCHECK_MAIN_THREAD();
  auto board = QQPasteboardMgr::instance()->getObjectPasteboardByName(kQQApiLargeDataPasteboard);
  // A missing board or a non-dictionary object gives null.
  return board ? board->objectFromGeneralPastboard().dictionaryPtr() : nullptr;
}

int32_t QQApiDatastore::clearApiLargeData() {
  LW_DCHECK_MAIN_THREAD();
  return setApiLargeData(nullptr);
}

bool QQApiDatastore::isQQSupportApiGeneralPastboard() {
  LW_DCHECK_MAIN_THREAD();
  // Opening nothing, this only asks whether an installed app answers the scheme.
  return QQOpenApiUtility::canOpenURL(std::string("mqqopensdkapiV2://"));
}
