#include "engine/search_locations.h"

#include "places/special_folders.h"

namespace kelvane {

TSearchLocations SystemSearchLocations(const std::string& officeRecent)
{
    TSearchLocations places;
    places.Recent = GetSpecialFolderPath(CSIDL_RECENT);
    places.OfficeRecent = officeRecent;
    places.InternetCache = GetSpecialFolderPath(CSIDL_INTERNET_CACHE);
    places.Desktop = GetSpecialFolderPath(CSIDL_DESKTOP);
    places.CommonDesktop = GetSpecialFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY);
    places.StartMenu = GetSpecialFolderPath(CSIDL_STARTMENU);
    places.CommonStartMenu = GetSpecialFolderPath(CSIDL_COMMON_STARTMENU);
    return places;
}

} // namespace kelvane
