// Resource identifiers of Lumora, shared by the resource script and the code.
#pragma once

#define LUMORA_TITLE_STRING  103   // "Lumora"
#define LUMORA_ABOUT_DIALOG  103
#define LUMORA_CMD_ABOUT     104
#define LUMORA_CMD_EXIT      105
#define LUMORA_ICON          107
#define LUMORA_ICON_SMALL    108
#define LUMORA_CLASS_STRING  109   // "LUMORA"
#define LUMORA_MENU          109
#define LUMORA_ACCELERATORS  109
#define LUMORA_ABOUT_ICON    2     // the icon control of the About box
