#pragma once
// The parameter classes of the login facade's Open API operations, one per operation: each typed
// property keeps the value given to its setter and writes it as the entry of its CGI parameter
// (none removes the entry); the getter answers the kept value, not the entry. They carry no URL or
// method: the facade's operation sends a mutable copy of their entries to its own CGI path.
//
//   TCAddTopicDic            addTopicWithParams        "shuoshuo/add_topic" POST
//   TCAddOneBlogDic          addOneBlogWithParams      "blog/add_one_blog" POST
//   TCAddAlbumDic            addAlbumWithParams        "photo/add_album" POST
//   TCUploadPicDic           uploadPicWithParams       "photo/upload_pic" POST
//   TCAddShareDic            addShareWithParams        "share/add_share" POST
//   TCCheckPageFansDic       checkPageFansWithParams   "user/check_page_fans" GET
//   TCSetUserHeadpic         setUserHeadpic            "user/set_user_face" POST, after the screen
//   TCMatchNickTipsDic       matchNickTips             "friends/match_nick_tips_weibo" GET
//   TCGetIntimateFriendsDic  getIntimateFriends        "friends/get_intimate_friends_weibo" GET
//   TCListPhotoDic           getListPhotoWithParams    "photo/list_photo" GET
//   TCSendStoryDic           sendStory                 the local story page; "act" starts as "进入应用"
//
// Values are immutable, so a property's kept value is a copy of what the entry got. Main thread.

#include <memory>
#include <optional>
#include <string>

#include "src/QQServices/TCAPIRequest.h"

inline constexpr const char* kTCSendStoryDefaultAct = "进入应用";

// A text property kept in a field and mirrored as the entry `key`.
#define TC_TEXT_PROPERTY(Name, key)                                   \
 public:                                                              \
  const std::optional<std::string>& param##Name() const {             \
    return Name##_;                                                   \
  }                                                                   \
  void setParam##Name(std::optional<std::string> value) {             \
    Name##_ = std::move(value);                                       \
    writeEntry(key, Name##_ ? base::Value(*Name##_) : base::Value()); \
  }                                                                   \
                                                                      \
 private:                                                             \
  std::optional<std::string> Name##_;

// An object property (an image) kept in a field and mirrored as the entry `key`.
#define TC_OBJECT_PROPERTY(Name, key)      \
 public:                                   \
  const base::Value& param##Name() const { \
    return Name##_;                        \
  }                                        \
  void setParam##Name(base::Value value) { \
    Name##_ = std::move(value);            \
    writeEntry(key, Name##_);              \
  }                                        \
                                           \
 private:                                  \
  base::Value Name##_;

// The base of the parameter classes: a request with no URL and no method.
class TCParamDic : public TCAPIRequest {
 public:
  TCParamDic() : TCAPIRequest(std::nullopt, std::nullopt) {}

 protected:
  void writeEntry(const char* key, const base::Value& value);
};

#define TC_PARAM_DIC(Class)                    \
 public:                                       \
  static std::shared_ptr<Class> dictionary() { \
    return std::make_shared<Class>();          \
  }                                            \
  std::string className() const override {     \
    return #Class;                             \
  }

class TCAddTopicDic : public TCParamDic {
  TC_PARAM_DIC(TCAddTopicDic)
  TC_TEXT_PROPERTY(Richtype, "richtype")
  TC_TEXT_PROPERTY(Richval, "richval")
  TC_TEXT_PROPERTY(Con, "con")
  TC_TEXT_PROPERTY(Lbs_nm, "lbs_nm")
  TC_TEXT_PROPERTY(Lbs_x, "lbs_x")
  TC_TEXT_PROPERTY(Lbs_y, "lbs_y")
  TC_TEXT_PROPERTY(ThirdSource, "third_source")
};

class TCAddOneBlogDic : public TCParamDic {
  TC_PARAM_DIC(TCAddOneBlogDic)
  TC_TEXT_PROPERTY(Title, "title")
  TC_TEXT_PROPERTY(Content, "content")
};

class TCAddAlbumDic : public TCParamDic {
  TC_PARAM_DIC(TCAddAlbumDic)
  TC_TEXT_PROPERTY(Albumname, "albumname")
  TC_TEXT_PROPERTY(Albumdesc, "albumdesc")
  TC_TEXT_PROPERTY(Priv, "priv")
  TC_TEXT_PROPERTY(Question, "question")
  TC_TEXT_PROPERTY(Answer, "answer")
};

class TCUploadPicDic : public TCParamDic {
  TC_PARAM_DIC(TCUploadPicDic)
  TC_TEXT_PROPERTY(Photodesc, "photodesc")
  TC_TEXT_PROPERTY(Title, "title")
  TC_TEXT_PROPERTY(Albumid, "albumid")
  TC_TEXT_PROPERTY(Mobile, "mobile")
  TC_TEXT_PROPERTY(X, "x")
  TC_TEXT_PROPERTY(Y, "y")
  TC_OBJECT_PROPERTY(Picture, "picture")
  TC_TEXT_PROPERTY(Needfeed, "needfeed")
  TC_TEXT_PROPERTY(Successnum, "successnum")
  TC_TEXT_PROPERTY(Picnum, "picnum")
};

class TCAddShareDic : public TCParamDic {
  TC_PARAM_DIC(TCAddShareDic)
  TC_TEXT_PROPERTY(Title, "title")
  TC_TEXT_PROPERTY(Url, "url")
  TC_TEXT_PROPERTY(Comment, "comment")
  TC_TEXT_PROPERTY(Summary, "summary")
  TC_TEXT_PROPERTY(Images, "images")
  TC_TEXT_PROPERTY(Type, "type")
  TC_TEXT_PROPERTY(Playurl, "playurl")
  TC_TEXT_PROPERTY(Site, "site")
  TC_TEXT_PROPERTY(Fromurl, "fromurl")
  TC_TEXT_PROPERTY(Nswb, "nswb")
};

class TCCheckPageFansDic : public TCParamDic {
  TC_PARAM_DIC(TCCheckPageFansDic)
  TC_TEXT_PROPERTY(Page_id, "page_id")
};

class TCSetUserHeadpic : public TCParamDic {
  TC_PARAM_DIC(TCSetUserHeadpic)
  TC_OBJECT_PROPERTY(Image, "pic")
  TC_TEXT_PROPERTY(FileName, "filename")
};

class TCMatchNickTipsDic : public TCParamDic {
  TC_PARAM_DIC(TCMatchNickTipsDic)
  TC_TEXT_PROPERTY(Match, "match")
  TC_TEXT_PROPERTY(Reqnum, "reqnum")
};

class TCGetIntimateFriendsDic : public TCParamDic {
  TC_PARAM_DIC(TCGetIntimateFriendsDic)
  TC_TEXT_PROPERTY(Reqnum, "reqnum")
};

class TCListPhotoDic : public TCParamDic {
  TC_PARAM_DIC(TCListPhotoDic)
  TC_TEXT_PROPERTY(Albumid, "albumid")
};

class TCSendStoryDic : public TCParamDic {
  TC_PARAM_DIC(TCSendStoryDic)
 public:
  TCSendStoryDic() { setParamAct(kTCSendStoryDefaultAct); }
  TC_TEXT_PROPERTY(Title, "title")
  TC_TEXT_PROPERTY(Summary, "summary")
  TC_TEXT_PROPERTY(Description, "description")
  TC_TEXT_PROPERTY(Pics, "pics")
  TC_TEXT_PROPERTY(Act, "act")
  TC_TEXT_PROPERTY(ShareUrl, "shareurl")
};
