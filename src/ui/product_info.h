#pragma once

namespace kelvane::ProductInfo {

inline constexpr const char* ProductName = "Kelvane";
inline constexpr const char* ProductVersion = "1.1";
inline constexpr const char* ProductYear = "2013";
/// The domain name shown in the status bar.
inline constexpr const char* WebSiteDomain = "kelvane.example";
inline constexpr const char* WebSiteAddress = "https://kelvane.example";
inline constexpr const char* DescriptionAddress = "https://kelvane.example/kelvane/description";

} // namespace kelvane::ProductInfo
