#include "src/screens/FindMainVC.h"

#include "src/screens/PageHeader.h"

void FindMainVC::onCreate() {
  addPageHeader(*view(), "发现");
}
