/* CalvetorData: the parsing library's C interface.
 *
 * Objects are created by ProgID ("CalvetorData.clsCalvetor", or a record
 * class such as "CalvetorData.clsLMData") and their members are reached by
 * name, matched without regard to case. Texts cross as byte strings with a
 * length: a message may hold any byte value, NUL included. A text or field
 * the library hands out stays valid until the next call on the same object
 * (or until its recordset is released).
 */
#ifndef CALVETOR_DATA_H
#define CALVETOR_DATA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CALVETOR_ABI_VERSION 1

/* Only the C interface is visible outside the library. */
#define CALVETOR_API __attribute__((visibility("default")))

typedef struct calvetor_object calvetor_object;
typedef struct calvetor_recordset calvetor_recordset;

typedef enum calvetor_status {
    CALVETOR_OK = 0,
    CALVETOR_NO_SUCH_MEMBER = 1, /* the object has no member of that name */
    CALVETOR_NO_SUCH_CLASS = 2,  /* no class has that ProgID */
    CALVETOR_INVALID_ARGUMENT = 3,
    CALVETOR_FAILED = 4 /* the call itself failed inside the library */
} calvetor_status;

CALVETOR_API int calvetor_abi_version(void);

/* Fixes the library's clock at "YYYY-MM-DDTHH:MM:SS" (tools and tests use it
 * for reproducible headers); NULL returns to the system clock. */
CALVETOR_API calvetor_status calvetor_set_fixed_time(const char* iso_time);

/* Names the folder of the error log CalvetorDLL.err (a library installed in
 * a system folder cannot write beside itself); NULL returns to the folder of
 * the library file. */
CALVETOR_API calvetor_status calvetor_set_log_folder(const char* folder);

CALVETOR_API calvetor_status calvetor_create(const char* progid, calvetor_object** object);
/* Releases one reference; a record stays alive while another handle holds it. */
CALVETOR_API void calvetor_release(calvetor_object* object);

/* ParseInputDataStream(EquipName, InputData) of a clsCalvetor. */
CALVETOR_API calvetor_status calvetor_parse(calvetor_object* object, const char* model,
                                            size_t model_length, const char* message,
                                            size_t message_length, const char** result,
                                            size_t* result_length);

/* A text property (CompanyName, Model, ExamDate, ExamTime, PatientID, PatientName). */
CALVETOR_API calvetor_status calvetor_get_text(calvetor_object* object, const char* member,
                                               const char** text, size_t* length);
/* A Boolean property (HasLMData, ..., or a record's HasData). */
CALVETOR_API calvetor_status calvetor_get_bool(calvetor_object* object, const char* member,
                                               int* value);
/* A record member (mobjLMDataObject, ...): a new handle, or NULL when the
 * member holds no object. */
CALVETOR_API calvetor_status calvetor_get_object(calvetor_object* object, const char* member,
                                                 calvetor_object** record);
/* A record's recordset property (LMDataRecordset, ...): a new one-row
 * snapshot, or NULL when it could not be built. */
CALVETOR_API calvetor_status calvetor_get_recordset(calvetor_object* object, const char* member,
                                                    calvetor_recordset** recordset);

CALVETOR_API size_t calvetor_recordset_field_count(const calvetor_recordset* recordset);
CALVETOR_API calvetor_status calvetor_recordset_field(const calvetor_recordset* recordset,
                                                      size_t index, const char** name,
                                                      int* defined_size, const char** value,
                                                      size_t* value_length);
CALVETOR_API void calvetor_recordset_release(calvetor_recordset* recordset);

#ifdef __cplusplus
}
#endif

#endif
