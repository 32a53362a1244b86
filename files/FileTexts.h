// The language of the messages the file routines give (table files, tavin.xml): 0 Russian,
// anything else English. The program's language switch sets it; lvu-read, whose own texts are
// English, leaves it English.
#pragma once

void setFileMessageLanguage(int languageFlag);
// 0 Russian, 1 English.
int fileMessageLanguage();
