#include "src/screens/UserMainVC.h"

#include "src/screens/PageHeader.h"

void UserMainVC::onCreate() {
  addPageHeader(*view(), "我的");
}
