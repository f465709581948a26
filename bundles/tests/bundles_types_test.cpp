/*
 * Registers the bundle types in a registry of its own and checks what can be read back from it:
 * the names and order of the properties, their marks, their access and their types. At the end it
 * reads and writes a real entry through the registry, to show that the properties reach the object
 * itself.
 */
#include "bundles/bundles_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "engine/types/type.h"
#include "engine/types/type_registry.h"
#include "serializer/binary/property_parameter_attribute.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using Intern = Kestrune::Serializer::Binary::InternAttribute;
using Ignore = vorta::IgnoreDataMemberAttribute;

// Keeps the registry's order, which the tests compare as well.
std::vector<std::string> Names(const vorta::Type& type) {
  std::vector<std::string> out;
  for (const vorta::PropertyInfo* p : type.Properties()) out.push_back(p->Name());
  return out;
}

TEST(BundlesTypes, EntriesAndListsCarryTheirMarks) {
  vorta::TypeRegistry r;
  RegisterBundlesTypes(r);
  RegisterBundlesTypes(r);  // a second call does nothing

  const vorta::Type* info = r.FindByName("AssetBundleSystem.AssetBundleInfo");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Module(), "bundles");
  // The type is registered for the shared pointer, and looking it up by name or by that C++ type
  // gives the same object.
  EXPECT_EQ(r.Find<std::shared_ptr<AssetBundleInfo>>(), info);
  // The three lists are the three kinds of access. Stored properties can be read and written,
  // ignored ones only read, and run-time ones written but with no public getter. The last two
  // kinds carry the ignore mark.
  const std::vector<std::string> stored = {
      "BundleName",  "VariantName",  "Tag",   "Catalog",    "FileName",
      "CRC",         "CRCLite",      "MD5",   "FileLength", "CompressedFileLength",
      "TotalLength", "Dependencies", "Files", "FileTime"};
  const std::vector<std::string> ignored = {"Name", "NeedDownload", "NeedDownloadOnLoading"};
  const std::vector<std::string> run_time = {"mName", "DependenciesRef", "Record"};
  std::vector<std::string> all = stored;
  all.insert(all.end(), ignored.begin(), ignored.end());
  all.insert(all.end(), run_time.begin(), run_time.end());
  EXPECT_EQ(Names(*info), all);
  const auto in = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const vorta::PropertyInfo* p : info->Properties()) {
    const std::string& name = p->Name();
    // Just these four text properties carry the intern mark; a new one must be added here too.
    const bool interned =
        name == "BundleName" || name == "FileName" || name == "Dependencies" || name == "Files";
    EXPECT_EQ(p->Has<Intern>(), interned) << name;
    EXPECT_EQ(p->Has<Ignore>(), !in(stored, name)) << name;
    EXPECT_EQ(p->HasPublicGetter(), !in(run_time, name)) << name;
    EXPECT_EQ(p->CanWrite(), !in(ignored, name)) << name;
  }
  EXPECT_EQ(info->FindProperty("Tag")->PropertyType(), r.FindByName("eAssetTag"));
  EXPECT_EQ(info->FindProperty("FileTime")->PropertyType(), r.FindByName("Vorta.DateTime"));
  EXPECT_TRUE(info->FindProperty("Files")->PropertyType()->IsGenericType());
  EXPECT_TRUE(info->FindProperty("Dependencies")->PropertyType()->IsArray());
  EXPECT_NE(r.FindByName("AssetSystem.CatalogType"), nullptr);
  EXPECT_NE(r.FindByName("AssetBundleRecord"), nullptr);

  const vorta::Type* list = r.FindByName("AssetBundleSystem.AssetBundleList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Names(*list),
            (std::vector<std::string>{"Bundles", "Version", "BuildTime", "OnDownloading", "MD5"}));

  // Access through the registry: null texts read as empty, writes land in the entry.
  auto entry = std::make_shared<AssetBundleInfo>();
  // The box refers to the same entry, so a write through it shows in entry.
  const vorta::Boxed boxed = r.Box(entry);
  EXPECT_EQ(info->FindProperty("VariantName")->GetValue(boxed).As<std::string>(), "");
  info->FindProperty("BundleName")->SetValue(boxed, r.Box(std::string("ui/main")));
  EXPECT_EQ(entry->BundleName(), "ui/main");
  // Neither Name nor mName was written, yet both give the bundle name. mName can be read here
  // although it has no public getter.
  EXPECT_EQ(info->FindProperty("Name")->GetValue(boxed).As<std::string>(), "ui/main");
  EXPECT_EQ(info->FindProperty("mName")->GetValue(boxed).As<std::string>(), "ui/main");
}

}  // namespace
