// A workbook download as the service answers it: checked as an XLSX download and opened.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/http_client.h"
#include "support/xlsx_reader.h"

namespace testing_support {

// The workbook `r` carries after a 200 with the XLSX type and its length; an empty Workbook
// (and a test failure naming `what`) when it is none.
inline Workbook downloadedWorkbook(const HttpResponse& r, const std::string& what) {
  EXPECT_EQ(r.status, 200) << what << ": " << r.body;
  EXPECT_EQ(r.header("Content-Type"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  auto wb = openWorkbook(r.body);
  EXPECT_TRUE(wb) << "not a ZIP archive";
  return wb ? *wb : Workbook{};
}

}  // namespace testing_support
