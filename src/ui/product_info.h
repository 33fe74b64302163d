#pragma once

namespace kelvane::ProductInfo {

inline constexpr const char* ProductName = "Kelvane";
inline constexpr const char* ProductVersion = "1.1";
inline constexpr const char* ProductYear = "2013";
/// What the status bar shows for the product's home page (the page itself: WebSiteAddress in product_pages.h).
inline constexpr const char* WebSiteDomain = "Home page";
/// Who holds the product's copyright, for the About window's notice line.
inline constexpr const char* CopyrightHolder = "the Kelvane developers";

} // namespace kelvane::ProductInfo
