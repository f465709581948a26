/*
 * Enters the bundle enumerations, the record, the list entry and the bundle list into a type
 * registry, pairing property names with functions that get and set them. The small templates at
 * the top turn member-function pointers into the std::function forms that Property takes, and the
 * text getters fold null into empty on the way. RegisterBundlesTypes works in dependency order:
 * engine types, enumerations and record, then the entry whose properties use them, and last the
 * list made of entries. No state is kept here; a lookup of the entry type in the registry tells
 * whether the work is done.
 */
#include "bundles/bundles_types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/asset_bundle_record.h"
#include "engine/types/engine_types.h"
#include "engine/types/type.h"
#include "serializer/binary/property_parameter_attribute.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using Intern = Kestrune::Serializer::Binary::InternAttribute;
using Ignore = vorta::IgnoreDataMemberAttribute;
using Text = std::optional<std::string>;
using Strings = std::vector<std::string>;
using Files = vorta::List<std::string>;
using Entries = AssetBundleList::Entries;

// A text property over a getter and setter of optional text.
template <class T>
std::function<std::string(const T&)> TextOf(const Text& (T::*get)() const) {
  // A null text and an empty one look the same through the property: value_or gives "" for both.
  return [get](const T& o) { return (o.*get)().value_or(""); };
}
template <class T>
std::function<void(T&, std::string)> SetText(void (T::*set)(Text)) {
  // The setter gets an optional that holds a value even for "", so null cannot be passed through a
  // text property.
  return [set](T& o, std::string v) { (o.*set)(std::move(v)); };
}

// V stands before T, so a call that names the class must name the value type too, as in
// ValueOf<int64_t, Info>(&Info::CRCLite). Left to deduction, T is the class in the pointer's type,
// which for an inherited accessor is the base and not the class being registered.
template <class V, class T>
std::function<V(const T&)> ValueOf(V (T::*get)() const) {
  return [get](const T& o) { return (o.*get)(); };
}
template <class V, class T>
std::function<void(T&, V)> SetValue(void (T::*set)(V)) {
  // Passes v as a copy, which costs nothing for the numbers, flags and enumerations registered
  // through it; texts and containers go through setters that move.
  return [set](T& o, V v) { (o.*set)(v); };
}

// Runs under the guard in RegisterBundlesTypes and has none of its own, so it must not be called
// from elsewhere on a registry already filled.
void RegisterList(vorta::TypeRegistry& r) {
  using List = AssetBundleList;
  r.Class<List>("AssetBundleSystem.AssetBundleList", "bundles")
      .Property<Entries>(
          "Bundles", [](const List& o) { return o.Bundles().value_or(Entries{}); },
          [](List& o, Entries v) { o.SetBundles(std::move(v)); })
      .Property<std::string>("Version", TextOf<List>(&List::Version), SetText(&List::SetVersion))
      .Property<vorta::DateTime>("BuildTime", ValueOf<vorta::DateTime, List>(&List::BuildTime),
                                 [](List& o, vorta::DateTime v) { o.SetBuildTime(v); })
      .Property<bool>("OnDownloading", ValueOf(&List::OnDownloading),
                      SetValue(&List::SetOnDownloading))
      .Property<std::string>("MD5", TextOf(&List::MD5), SetText(&List::SetMD5));
}

}  // namespace

void RegisterBundlesTypes(vorta::TypeRegistry& registry) {
  // The entry type stands for the whole set, so a registry that already holds it gets none of the
  // types below.
  if (registry.Find(typeid(AssetBundleInfo))) return;
  vorta::RegisterEngineTypes(registry);
  registry.Enum<eAssetTag>("eAssetTag", "bundles");
  // The entry's Catalog property is registered as uint16_t, the raw bits, not with this
  // enumeration as its type.
  registry.Enum<AssetSystem::CatalogType>("AssetSystem.CatalogType", "bundles");
  // Registered by name alone, with no properties.
  registry.Class<AssetBundleRecord>("AssetBundleRecord", "bundles");
  // Here, not in a helper: mName is private and this function is the entry's friend.
  using Info = AssetBundleInfo;
  // With, NonPublicGetter and NonPublicSetter apply to the property just before them, so a
  // property must be moved together with the marks that follow it. An empty setter ({}) makes a
  // computed property such as Name read-only.
  registry.Class<Info>("AssetBundleSystem.AssetBundleInfo", "bundles")
      .Property<std::string>("BundleName", TextOf(&Info::BundleName), SetText(&Info::SetBundleName))
      .With(Intern{})
      .Property<std::string>("VariantName", TextOf(&Info::VariantName),
                             SetText(&Info::SetVariantName))
      .Property<eAssetTag>("Tag", ValueOf(&Info::Tag), SetValue(&Info::SetTag))
      .Property<uint16_t>("Catalog", ValueOf(&Info::Catalog), SetValue(&Info::SetCatalog))
      .Property<std::string>("FileName", TextOf<Info>(&Info::FileName), SetText(&Info::SetFileName))
      .With(Intern{})
      .Property<int64_t>("CRC", ValueOf(&Info::CRC), SetValue(&Info::SetCRC))
      .Property<int64_t>("CRCLite", ValueOf<int64_t, Info>(&Info::CRCLite),
                         SetValue(&Info::SetCRCLite))
      .Property<std::string>("MD5", TextOf<Info>(&Info::MD5), SetText(&Info::SetMD5))
      .Property<int64_t>("FileLength", ValueOf<int64_t, Info>(&Info::FileLength),
                         SetValue(&Info::SetFileLength))
      .Property<int64_t>("CompressedFileLength",
                         ValueOf<int64_t, Info>(&Info::CompressedFileLength),
                         SetValue(&Info::SetCompressedFileLength))
      .Property<int64_t>("TotalLength", ValueOf(&Info::TotalLength),
                         SetValue(&Info::SetTotalLength))
      .Property<Strings>(
          "Dependencies", [](const Info& o) { return o.Dependencies().value_or(Strings{}); },
          [](Info& o, Strings v) { o.SetDependencies(std::move(v)); })
      .With(Intern{})
      .Property<Files>(
          "Files", [](const Info& o) { return o.Files().value_or(Files{}); },
          [](Info& o, Files v) { o.SetFiles(std::move(v)); })
      .With(Intern{})
      .Property<vorta::DateTime>("FileTime", ValueOf<vorta::DateTime, Info>(&Info::FileTime),
                                 [](Info& o, vorta::DateTime v) { o.SetFileTime(v); })
      .Property<std::string>("Name", [](const Info& o) { return o.Name(); }, {})
      .With(Ignore{})
      .Property<bool>("NeedDownload", [](const Info& o) { return o.NeedDownload(); }, {})
      .With(Ignore{})
      .Property<bool>("NeedDownloadOnLoading",
                      [](const Info& o) { return o.NeedDownloadOnLoading(); }, {})
      .With(Ignore{})
      .Property<std::string>(
          "mName", [](const Info& o) { return o.mName.value_or(""); },
          [](Info& o, std::string v) { o.mName = std::move(v); })
      .With(Ignore{})
      .NonPublicGetter()
      .NonPublicSetter()
      .Property<std::vector<std::shared_ptr<Info>>>(
          "DependenciesRef", [](const Info& o) { return o.GetDependenciesRef(); },
          [](Info& o, std::vector<std::shared_ptr<Info>> v) {
            // Replaces the whole content. Assigning through iterators lets the member's container
            // and element types differ from the vector of shared pointers used by the property.
            o.DependenciesRef.assign(v.begin(), v.end());
          })
      .With(Ignore{})
      .NonPublicGetter()
      .NonPublicSetter()
      .Property("Record", &Info::Record)
      .With(Ignore{})
      .NonPublicGetter()
      .NonPublicSetter();
  // Comes last because the list's Bundles property holds entries, which are registered by now.
  RegisterList(registry);
}
