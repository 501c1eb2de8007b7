#pragma once
#include <string>

// One column that the repair moves through a temporary WIN1251 domain into a fresh column.
class TToCorrect {
public:
    TToCorrect(std::string TableName, std::string FieldName, std::string TempFieldName, std::string FieldLength,
               std::string DomainName, std::string TempDomainName)
        : FTableName(std::move(TableName)), FFieldName(std::move(FieldName)),
          FTempFieldName(std::move(TempFieldName)), FFieldLength(std::move(FieldLength)),
          FDomainName(std::move(DomainName)), FTempDomainName(std::move(TempDomainName)) {}

    const std::string FTableName;
    const std::string FFieldName;
    const std::string FTempFieldName;
    const std::string FFieldLength;  // in characters, as decimal text
    const std::string FDomainName;
    const std::string FTempDomainName;
};

// A temporary domain of character set WIN1251, through which a column is relabelled.
struct TempDomain {
    const char* name;
    int length;
};

// Created on demand, in this order, and dropped at the end of the run once no column uses them.
inline constexpr TempDomain kTempDomains[] = {
    {"DOM_AKTZ_TMP", 80}, {"DOM_TEXT80_TMP", 80}, {"DOM_TEXT250_TMP", 250}, {"DOM_BESCHREIBUNGSTEXT_TMP", 1000}};
